// The telnet reader of an RFC 2217 port, fed what a serial server might send: the line's bytes
// come out exactly as they went in, IAC undoubled, and nothing of a command, a negotiation or a
// subnegotiation is ever read as the line's; whatever the reads cut, the reader says the same; it
// answers only with whole negotiation commands and takes no option it does not use.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brindle::fuzz {

// What is wrong, or an empty text when the property holds. input: a setup byte (bit 0: the rest
// is a raw stream rather than a script; bits 1 to 7: the length of the reads, 0 meaning 1), then
// either the raw stream, or a script of steps that a stream is built from, each a tag byte and
// its operands: line bytes (a count and the bytes, IAC doubled on the wire), a negotiation (verb
// and option), a subnegotiation (option, count, content) or a bare command.
std::string check_telnet_reader(std::span<const std::uint8_t> input);

}  // namespace brindle::fuzz
