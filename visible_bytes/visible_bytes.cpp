// Escapes for bytes that a terminal would not show as themselves.
#include "visible_bytes.h"

#include <cstdio>

namespace {

// One byte as it is shown.
void append_visible(std::string& text, unsigned char byte)
{
    // The backslash is escaped as well, so a real newline (\n) and a backslash followed by n (\\n)
    // stay distinct. The quote is escaped even when no quotes are put around the result.
    switch (byte) {
    case '\r':
        text += "\\r";
        return;
    case '\n':
        text += "\\n";
        return;
    case '\t':
        text += "\\t";
        return;
    case '\\':
        text += "\\\\";
        return;
    case '"':
        text += "\\\"";
        return;
    default:
        break;
    }
    // Printable ASCII, from the space to the tilde; 0x7F and everything above it go to the hex
    // form.
    if (byte >= 0x20 && byte <= 0x7E) {
        text += static_cast<char>(byte);
        return;
    }
    // Room for the backslash, the x, two digits and the terminator: 0x1B gives \x1B.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    text += escape;
}

} // namespace

std::string visible_bytes(std::span<const unsigned char> bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        append_visible(text, byte);
    }
    return text;
}

std::string quoted_bytes(std::span<const unsigned char> bytes)
{
    return "\"" + visible_bytes(bytes) + "\"";
}

std::string visible_number(const unsigned char number[3])
{
    // The parameter is really a pointer and its 3 is not enforced, so the caller must supply three
    // readable bytes.
    return visible_bytes({number, 3});
}
