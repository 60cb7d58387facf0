/*
 * Turns conversion entries into checksummed lines of text and back. For writing, entry_line
 * encodes the paths with field, joins the parts with tabs and adds the checksum, and append_entry
 * hands over the whole line in one call. For reading, read_record passes the file's bytes to
 * parse_record, which cuts them at line breaks and sends each line through parsed_entry and
 * checked_fields. Both directions must agree on the order of fields, the separator and the bytes
 * that the checksum covers.
 */
#include "record.hpp"

#include "paths.hpp"
#include "utf16.hpp"
#include "utf8.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

constexpr char entry_start = '*';
constexpr char separator = '\t';

constexpr std::uint32_t last_code_point = 0x10FFFF;
constexpr std::uint32_t surrogate_payload = 0x3FF;

// The largest lead byte of a code point up to U+10FFFF.
constexpr unsigned largest_lead = 0xF4;

// The CRC-32 of zlib and of zip files: the reflected polynomial, started and ended all ones.
constexpr std::uint32_t crc_all_ones = 0xFFFFFFFF;
constexpr std::uint32_t crc_polynomial = 0xEDB88320;
constexpr int hex_digit_bits = 4;
constexpr std::uint32_t hex_digit_mask = 0xF;
constexpr int decimal_base = 10;

// An entry's fields: its start, the image, its size, its time, the count of names, the names,
// its checksum.
constexpr std::size_t first_name_field = 5;
constexpr std::size_t fields_besides_names = 6;

// A field's UTF-8 bytes; nothing when the text holds what a field cannot.
std::optional<std::string> field(const std::wstring& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto code = static_cast<std::uint32_t>(text[at]);
        // checked_fields looks for the last "*" and split_fields cuts at each tab, so either one
        // inside a field would shift the boundaries; a line break would end the entry early.
        if (code == static_cast<std::uint32_t>(entry_start) ||
            code == static_cast<std::uint32_t>(separator) || code == '\n' || code == '\r') {
            return std::nullopt;
        }
        if (is_surrogate(code)) {
            // A high half at the very end of the text gets 0 as its partner, which is no low half,
            // so it is refused like any other lone half.
            const std::uint32_t low =
                at + 1 < text.size() ? static_cast<std::uint32_t>(text[at + 1]) : 0;
            if (!is_high_surrogate(code) || !is_low_surrogate(low)) {
                return std::nullopt;
            }
            code = code_of_pair(code, low);
            ++at;
        }
        utf8::append(out, code);
    }
    return out;
}

// The code point that begins at `at`, which it moves past; nothing for bytes that are not
// UTF-8 in its shortest form.
std::optional<std::uint32_t> next_code(const std::string& bytes, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(bytes[at++]);
    if (lead < utf8::one_byte_limit) {
        return lead;
    }
    const std::size_t trailing = lead >= utf8::four_byte_lead    ? 3
                                 : lead >= utf8::three_byte_lead ? 2
                                 : lead >= utf8::two_byte_lead   ? 1
                                                                 : 0;
    // The length test comes before any trailing byte is read, so the loop below stays inside
    // `bytes`. A count of 0 here means a continuation byte standing where a lead belongs.
    if (trailing == 0 || lead > largest_lead || at + trailing > bytes.size()) {
        return std::nullopt;
    }
    // The longer the sequence, the fewer payload bits its lead byte has: the shift leaves 0x1F,
    // 0x0F or 0x07 for one, two or three trailing bytes. For E2 82 AC the lead gives 2, and the
    // trailing bytes make that 0x82 and then 0x20AC.
    std::uint32_t code = lead & (utf8::continuation_payload >> trailing);
    for (std::size_t i = 0; i < trailing; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at++]);
        if ((next & utf8::continuation_mask) != utf8::continuation_tag) {
            return std::nullopt;
        }
        code = code << utf8::continuation_bits | (next & utf8::continuation_payload);
    }
    // Indexed by the number of trailing bytes: the smallest code point that needs that many. C0 80
    // decodes to 0, which is below 0x80, and is refused.
    constexpr std::array<std::uint32_t, 4> smallest = {0, utf8::one_byte_limit,
                                                       utf8::two_byte_limit, first_supplementary};
    if (code < smallest[trailing] || code > last_code_point || is_surrogate(code)) {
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
        if (*code >= first_supplementary) {
            // U+1F600 gives the offset 0xF600: its upper bits, 0x3D, make D83D and its lower ten,
            // 0x200, make DE00.
            const std::uint32_t offset = *code - first_supplementary;
            out += static_cast<wchar_t>(first_high_surrogate + (offset >> surrogate_bits));
            out += static_cast<wchar_t>(first_low_surrogate + (offset & surrogate_payload));
        } else {
            out += static_cast<wchar_t>(*code);
        }
    }
    return out;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = crc_all_ones;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < CHAR_BIT; ++bit) {
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is applied just when the bit shifted out is 1.
            crc = (crc >> 1) ^ (crc_polynomial & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

std::string checksum_text(const std::string& bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    const std::uint32_t crc = crc32(bytes);
    std::string text;
    constexpr int top_digit_shift = std::numeric_limits<std::uint32_t>::digits - hex_digit_bits;
    // The shifts run from 28 down to 0 in steps of 4, highest digit first, so leading zeros are
    // kept and the text has eight digits for any value.
    for (int shift = top_digit_shift; shift >= 0; shift -= hex_digit_bits) {
        text += digits[crc >> shift & hex_digit_mask];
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
        // Tested before the multiplication, which could wrap: after 1844674407370955161 a 5 still
        // fits and gives the largest 64-bit value, while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / decimal_base) {
            return std::nullopt;
        }
        value = value * decimal_base + digit;
    }
    return value;
}

std::vector<std::string> split_fields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // For the last field `end` is npos, and substr stops at the end of the text. Empty fields
        // are kept, so the later ones hold their positions, and the result has at least one
        // element.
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
    // The sum runs from the "*" through the last tab, that tab included, just as entry_line
    // computes it. The order test comes first, since the length would wrap if the last tab lay
    // before the "*".
    if (start == std::string::npos || last_tab == std::string::npos || last_tab < start ||
        checksum_text(line.substr(start, last_tab + 1 - start)) != line.substr(last_tab + 1)) {
        return std::nullopt;
    }
    return split_fields(line.substr(start));
}

std::optional<conversion_entry> parsed_entry(const std::string& line) {
    const std::optional<std::vector<std::string>> fields = checked_fields(line);
    // "*", the image, its size and time, the count, the names, the checksum.
    if (!fields || fields->size() < fields_besides_names || (*fields)[0].size() != 1) {
        return std::nullopt;
    }
    const std::optional<std::wstring> image = from_field((*fields)[1]);
    const std::optional<std::uint64_t> size = number((*fields)[2]);
    const std::optional<std::uint64_t> time = number((*fields)[3]);
    const std::optional<std::uint64_t> count = number((*fields)[4]);
    // The size test above guarantees the six fixed fields, so the indexes are valid and this
    // subtraction cannot wrap. A line of eight fields must state a count of 2.
    if (!image || !size || !time || !count || *count != fields->size() - fields_besides_names) {
        return std::nullopt;
    }
    conversion_entry entry{*image, {*size, *time}, {}};
    for (std::size_t at = first_name_field; at + 1 < fields->size(); ++at) {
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
        // Each name brings its own trailing tab, so the checksum follows a tab whether there are
        // no names or many.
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
            // The key is copied first, because the move may empty the entry's own image path.
            const std::wstring image = entry->image;
            record.insert_or_assign(image, std::move(*entry));
        }
        start = end + 1;
    }
}

result<void> append_entry(system_interface& system, const std::wstring& destination,
                          const conversion_entry& entry) {
    const std::optional<std::string> line = entry_line(entry);
    if (!line) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    return system.append_flushed(record_path(destination), *line);
}

conversion_record read_record(system_interface& system, const std::wstring& destination) {
    const result<std::string> bytes = system.read_whole_file(record_path(destination));
    return bytes ? parse_record(*bytes) : conversion_record{};
}
