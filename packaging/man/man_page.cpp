// Writes a program's manual page from its --help: the page's template names where each part of
// the help goes, so that the page says what --help says and can never drift from it.
//
// Usage: brindle-man-page PROGRAM TEMPLATE OUTPUT
//
// The help's first lines, "Usage: ...", are the synopsis; the text up to the first heading
// ("Options:") the description; each heading a section. In a section, a line indented by two to
// six spaces opens an entry (its term, two spaces, its text; or an option alone, its text on the
// lines below), deeper lines continue it, lines deeper still are kept as they stand (a table in
// an entry's text), and a line at the margin is a paragraph. The template holds a line "@HELP
// NAME@" for every section (SYNOPSIS, DESCRIPTION, OPTIONS, ...): a section of the help with no
// place in the template, or a place with no section, is an error, so that nothing of the help is
// left out.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string program_help(const std::string& program) {
    const std::string command = "'" + program + "' --help";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string help;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
        help.append(buffer, count);
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error(command + " failed");
    }
    return help;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::size_t indent_of(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

// Text as roff prints it: backslashes and hyphens as such, no line read as a request.
std::string roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// "  -p, --port PORT      a port; ..." as its term and its text; false for no entry. An option too
// long for the column of the texts stands alone on its line, its text on the lines below:
// "      --reset-settings" is a term with no text yet.
bool split_entry(const std::string& line, std::string& term, std::string& text) {
    const std::size_t start = indent_of(line);
    if (start < 2 || start > 6 || start == line.size()) {
        return false;
    }
    const std::size_t gap = line.find("  ", start);
    if (gap == std::string::npos) {
        if (line[start] != '-') {
            return false;
        }
        term = line.substr(start);
        text.clear();
        return true;
    }
    term = line.substr(start, gap - start);
    text = line.substr(indent_of(line.substr(gap)) + gap);
    return true;
}

// A section's lines, from the line after its heading up to the next heading.
std::string section_body(const std::vector<std::string>& lines) {
    // Where an entry's continued text stands: the shallowest of the deeper lines.
    std::size_t column = std::string::npos;
    for (const std::string& line : lines) {
        if (const std::size_t indent = indent_of(line); indent > 6 && indent < line.size()) {
            column = std::min(column, indent);
        }
    }
    std::string body;
    bool kept = false;  // within lines kept as they stand
    bool paragraph = false;
    const auto keep = [&](bool on) {
        if (on != kept) {
            body += on ? ".nf\n" : ".fi\n";
            kept = on;
        }
    };
    for (const std::string& line : lines) {
        const std::size_t indent = indent_of(line);
        std::string term;
        std::string text;
        if (indent == line.size()) {
            keep(false);
            paragraph = false;
        } else if (indent == 0) {
            keep(false);
            if (!paragraph) {
                body += ".PP\n";
                paragraph = true;
            }
            body += roff(line) + "\n";
        } else if (split_entry(line, term, text)) {
            keep(false);
            paragraph = false;
            body += ".TP\n.B " + roff(term) + "\n" + (text.empty() ? "" : roff(text) + "\n");
        } else if (indent > column) {
            keep(true);
            body += roff(line.substr(column)) + "\n";
        } else {
            keep(false);
            body += roff(line.substr(indent)) + "\n";
        }
    }
    keep(false);
    return body;
}

std::map<std::string, std::string> sections_of(const std::string& help) {
    const std::vector<std::string> lines = lines_of(help);
    std::map<std::string, std::string> sections;
    std::size_t at = 0;
    std::string synopsis;
    for (; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        if (line.starts_with("Usage: ")) {
            synopsis += roff(line.substr(7)) + "\n";
        } else if (!synopsis.empty() && indent_of(line) > 0 && indent_of(line) < line.size()) {
            synopsis += roff(line.substr(indent_of(line))) + "\n";
        } else {
            break;
        }
    }
    if (synopsis.empty()) {
        throw std::runtime_error("the help does not begin with \"Usage: \"");
    }
    sections["SYNOPSIS"] = ".nf\n" + synopsis + ".fi\n";
    std::string name = "DESCRIPTION";
    std::vector<std::string> body;
    const auto close = [&] {
        if (sections.contains(name)) {
            throw std::runtime_error("the help has two sections " + name);
        }
        sections[name] = section_body(body);
        body.clear();
    };
    for (; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        if (!line.empty() && line.back() == ':' && indent_of(line) == 0 &&
            line.find(' ') == line.rfind(' ')) {
            close();
            name = line.substr(0, line.size() - 1);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        } else {
            body.push_back(line);
        }
    }
    close();
    return sections;
}

std::string page(const std::string& templ, std::map<std::string, std::string> sections) {
    std::string out;
    for (const std::string& line : lines_of(templ)) {
        if (line.starts_with("@HELP ") && line.ends_with("@")) {
            const std::string name = line.substr(6, line.size() - 7);
            const auto section = sections.find(name);
            if (section == sections.end()) {
                throw std::runtime_error("the help has no section " + name);
            }
            out += section->second;
            sections.erase(section);
        } else {
            out += line + "\n";
        }
    }
    if (!sections.empty()) {
        throw std::runtime_error("the template has no place for the help's section " +
                                 sections.begin()->first);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: brindle-man-page PROGRAM TEMPLATE OUTPUT\n";
        return 2;
    }
    try {
        std::ifstream templ_file(argv[2]);
        if (!templ_file) {
            throw std::runtime_error(std::string("cannot read ") + argv[2]);
        }
        std::stringstream templ;
        templ << templ_file.rdbuf();
        const std::string text = page(templ.str(), sections_of(program_help(argv[1])));
        std::ofstream out(argv[3], std::ios::binary);
        out << text;
        if (!out.flush()) {
            throw std::runtime_error(std::string("cannot write ") + argv[3]);
        }
    } catch (const std::exception& error) {
        std::cerr << "brindle-man-page: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
