#include "record.hpp"

#include "paths.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

constexpr char entry_start = '*';
constexpr char separator = '\t';

bool is_surrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    const std::size_t trailing = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    constexpr std::array<unsigned, 4> lead = {0x00, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(lead[trailing] | code >> (6 * trailing));
    for (std::size_t i = trailing; i-- > 0;) {
        out += static_cast<char>(0x80 | (code >> (6 * i) & 0x3F));
    }
}

// A field's UTF-8 bytes; nothing when the text holds what a field cannot.
std::optional<std::string> field(const std::wstring& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto code = static_cast<std::uint32_t>(text[at]);
        if (code == static_cast<std::uint32_t>(entry_start) ||
            code == static_cast<std::uint32_t>(separator) || code == '\n' || code == '\r') {
            return std::nullopt;
        }
        if (is_surrogate(code)) {
            const std::uint32_t low =
                at + 1 < text.size() ? static_cast<std::uint32_t>(text[at + 1]) : 0;
            if (code > 0xDBFF || low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++at;
        }
        append_utf8(out, code);
    }
    return out;
}

// The code point that begins at `at`, which it moves past; nothing for bytes that are not
// UTF-8 in its shortest form.
std::optional<std::uint32_t> next_code(const std::string& bytes, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(bytes[at++]);
    if (lead < 0x80) {
        return lead;
    }
    const std::size_t trailing = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (trailing == 0 || lead > 0xF4 || at + trailing > bytes.size()) {
        return std::nullopt;
    }
    std::uint32_t code = lead & (0x3F >> trailing);
    for (std::size_t i = 0; i < trailing; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at++]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code = code << 6 | (next & 0x3F);
    }
    constexpr std::array<std::uint32_t, 4> smallest = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[trailing] || code > 0x10FFFF || is_surrogate(code)) {
        return std::nullopt;
    }
    return code;
}

std::optional<std::wstring> from_field(const std::string& bytes) {
    std::wstring out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::optional<std::uint32_t> code = next_code(bytes, at);
        if (!code) {
            return std::nullopt;
        }
        if (*code >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((*code - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((*code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(*code);
        }
    }
    return out;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

std::string checksum_text(const std::string& bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    const std::uint32_t crc = crc32(bytes);
    std::string text;
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[crc >> shift & 0xF];
    }
    return text;
}

// Decimal digits alone, as the entry writes them; nothing for anything else or more than 64 bits.
std::optional<std::uint64_t> number(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> split_fields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// The fields of an entry whose checksum holds, "*" first: from the line's last "*", since a line
// cut by a kill runs on into the entry appended after it. A line break that an editor made CR LF
// is still one.
std::optional<std::vector<std::string>> checked_fields(std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const std::size_t start = line.rfind(entry_start);
    const std::size_t last_tab = line.rfind(separator);
    if (start == std::string::npos || last_tab == std::string::npos || last_tab < start ||
        checksum_text(line.substr(start, last_tab + 1 - start)) != line.substr(last_tab + 1)) {
        return std::nullopt;
    }
    return split_fields(line.substr(start));
}

std::optional<conversion_entry> parsed_entry(const std::string& line) {
    const std::optional<std::vector<std::string>> fields = checked_fields(line);
    // "*", the image, its size and time, the count, the names, the checksum.
    if (!fields || fields->size() < 6 || (*fields)[0].size() != 1) {
        return std::nullopt;
    }
    const std::optional<std::wstring> image = from_field((*fields)[1]);
    const std::optional<std::uint64_t> size = number((*fields)[2]);
    const std::optional<std::uint64_t> time = number((*fields)[3]);
    const std::optional<std::uint64_t> count = number((*fields)[4]);
    if (!image || !size || !time || !count || *count != fields->size() - 6) {
        return std::nullopt;
    }
    conversion_entry entry{*image, {*size, *time}, {}};
    for (std::size_t at = 5; at + 1 < fields->size(); ++at) {
        const std::optional<std::wstring> package = from_field((*fields)[at]);
        if (!package) {
            return std::nullopt;
        }
        entry.packages.push_back(*package);
    }
    return entry;
}

} // namespace

std::wstring record_path(const std::wstring& destination) {
    return join_path(destination, record_name);
}

std::optional<std::string> entry_line(const conversion_entry& entry) {
    const std::optional<std::string> image = field(entry.image);
    if (!image) {
        return std::nullopt;
    }
    std::string line = std::string(1, entry_start) + separator + *image + separator +
                       std::to_string(entry.stamp.size) + separator +
                       std::to_string(entry.stamp.last_write) + separator +
                       std::to_string(entry.packages.size()) + separator;
    for (const std::wstring& package : entry.packages) {
        const std::optional<std::string> name = field(package);
        if (!name) {
            return std::nullopt;
        }
        line += *name + separator;
    }
    return line + checksum_text(line) + '\n';
}

conversion_record parse_record(const std::string& bytes) {
    conversion_record record;
    for (std::size_t start = 0;;) {
        const std::size_t end = bytes.find('\n', start);
        // What follows the last line break is an entry whose writing was cut short.
        if (end == std::string::npos) {
            return record;
        }
        if (std::optional<conversion_entry> entry =
                parsed_entry(bytes.substr(start, end - start))) {
            const std::wstring image = entry->image;
            record.insert_or_assign(image, std::move(*entry));
        }
        start = end + 1;
    }
}

result<void> append_entry(const std::wstring& destination, const conversion_entry& entry) {
    const std::optional<std::string> line = entry_line(entry);
    if (!line) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    return platform::append_flushed(record_path(destination), *line);
}

conversion_record read_record(const std::wstring& destination) {
    const result<std::string> bytes = platform::read_whole_file(record_path(destination));
    return bytes ? parse_record(*bytes) : conversion_record{};
}
