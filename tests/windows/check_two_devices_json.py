#!/usr/bin/env python3
"""Checks brindle-flash --json output of a flash on several ports, line by line: every line one
JSON object of a known type naming its port, each port's log through to its completion and its
progress to the last byte, one completed result per port and nothing after it, the summary last.
Usage: check_two_devices_json.py OUTPUT PORT..."""
import json
import sys


def check(lines, ports):
    objects = []
    for number, line in enumerate(lines, 1):
        value = json.loads(line)
        assert isinstance(value, dict), f"line {number} is no object: {line}"
        assert value.get("type") in {"log", "status", "progress", "result", "summary"}, \
            f"line {number} is of an unknown type: {line}"
        objects.append(value)
    assert objects, "no output"
    *per_port, summary = objects
    for value in per_port:
        assert value.get("port") in ports, f"an object without one of the ports: {value}"
    for port in ports:
        mine = [value for value in per_port if value["port"] == port]
        logs = [value["message"] for value in mine if value["type"] == "log"]
        for message in (f"Connected to {port} at 115200 baud", "Packets to transfer: 5",
                        "Package 4 acknowledged, sending package 5",
                        "Operation completed successfully!"):
            assert message in logs, f"{port}: no log line {message!r}"
        progress = [value for value in mine if value["type"] == "progress"]
        assert progress and progress[-1]["percent"] == 100 and \
            progress[-1]["bytes_sent"] == progress[-1]["total_bytes"], \
            f"{port}: the progress ends at {progress[-1:]}"
        results = [value for value in mine if value["type"] == "result"]
        assert len(results) == 1 and results[0]["outcome"] == "completed" and \
            results[0]["exit_code"] == 0, f"{port}: results {results}"
        assert mine[-1]["type"] == "result", f"{port}: {mine[-1]} after its result"
    expected = {"type": "summary", "outcome": "completed", "exit_code": 0, "ports": len(ports),
                "completed": len(ports), "failed": 0}
    assert {key: summary.get(key) for key in expected} == expected, f"the summary: {summary}"
    return len(objects)


def main():
    with open(sys.argv[1], encoding="utf-8") as output:
        lines = output.read().splitlines()
    try:
        count = check(lines, sys.argv[2:])
    except (AssertionError, ValueError, KeyError) as error:
        print(f"--json: {error}", file=sys.stderr)
        return 1
    print(f"--json: {count} objects checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
