/*
 * Works out, from a title's id, size and failed run, the bytes of its package, and reads those
 * three back from a package's first bytes. A list of files with names, sizes, heads and seeds
 * comes first; the PFS0 tables are built from the names and sizes, and the program takes what is
 * left of the asked size. Contents are made when a range is asked for, and a range comes out the
 * same however it is split. The program has to stay the first file, as reading the title back
 * depends on it.
 */
#include "converted.hpp"

#include "pfs0.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace support {

namespace {

constexpr const char* mark = "quorvane converted ";
constexpr const char* failed_mark = " failed in run ";
constexpr std::uint64_t meta_size = 512;
constexpr std::uint64_t ticket_size = 704;
constexpr std::uint64_t certificate_size = 1792;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

std::string hex16(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) {
        out[static_cast<std::size_t>(i)] = digits[value & 0xf];
    }
    return out;
}

// A content id of 32 hexadecimal digits, the same for a title and role every time.
std::string content_id(const std::string& title_id, const char* role) {
    // The case of the title id makes no difference here, and the role keeps the ids of the program
    // and the metadata apart. One draw gives 16 digits, so the second half comes from the next
    // seed.
    const std::uint64_t seed = hash_text(lower(title_id) + role);
    return hex16(mix(seed)) + hex16(mix(seed + 1));
}

bool ends_with(const std::string& title_id, const std::string& tail) {
    // The length is tested first, since the subtraction would wrap on an id shorter than the tail.
    // Only the id is lowered, so the tail has to be given in lower case.
    return title_id.size() >= tail.size() &&
           lower(title_id.substr(title_id.size() - tail.size())) == tail;
}

std::string title_kind(const std::string& title_id) {
    if (is_update(title_id)) {
        return "Patch";
    }
    return ends_with(title_id, "000") ? "Application" : "AddOnContent";
}

std::string metadata_text(const std::string& title_id, const std::string& program,
                          const std::string& meta) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ContentMeta>\n  <Type>" +
           title_kind(title_id) + "</Type>\n  <Id>0x" + lower(title_id) +
           "</Id>\n  <Content>\n    <Type>Program</Type>\n    <Id>" + program +
           "</Id>\n  </Content>\n  <Content>\n    <Type>Meta</Type>\n    <Id>" + meta +
           "</Id>\n  </Content>\n</ContentMeta>\n";
}

converted_file drawn_file(const std::string& name, std::uint64_t size, std::string head = "") {
    return {name, size, std::move(head), hash_text(name)};
}

std::string first_line(const converted_title& title) {
    std::string line = mark + title.title_id + " " + std::to_string(title.size);
    if (title.failed_run != no_failed_run) {
        line += failed_mark + std::to_string(title.failed_run);
    }
    return line + "\n";
}

// The files of the title's package, its program of `program_size` bytes.
std::vector<converted_file> files_of(const converted_title& title, std::uint64_t program_size) {
    const std::string program = content_id(title.title_id, "program");
    const std::string meta = content_id(title.title_id, "meta");
    std::vector<converted_file> files = {
        drawn_file(program + ".nca", program_size, first_line(title)),
        drawn_file(meta + ".cnmt.nca", meta_size),
    };
    const std::string text = metadata_text(title.title_id, program, meta);
    // The head is the whole file, so the seed is of no account: converted_bytes() cuts off
    // whatever it draws past the size.
    files.push_back({meta + ".cnmt.xml", text.size(), text, 0});
    if (is_update(title.title_id)) {
        const std::string rights = lower(title.title_id) + std::string(16, '0');
        files.push_back(drawn_file(rights + ".tik", ticket_size));
        files.push_back(drawn_file(rights + ".cert", certificate_size));
    }
    return files;
}

std::vector<pfs0_entry> entries_of(const std::vector<converted_file>& files) {
    std::vector<pfs0_entry> entries;
    entries.reserve(files.size());
    for (const converted_file& file : files) {
        entries.push_back({file.name, file.size});
    }
    return entries;
}

} // namespace

bool is_update(const std::string& title_id) {
    return ends_with(title_id, "800");
}

std::uint64_t smallest_converted_size(const std::string& title_id) {
    // Only names and sizes reach pfs0_size(), so the size of 0 and the run given here, which alter
    // the first line alone, do not matter.
    return pfs0_size(entries_of(files_of({title_id, 0, no_failed_run}, 0)));
}

converted_package converted_package_of(const converted_title& title) {
    // A smaller size is refused, as the subtraction that gives the program its size would wrap. At
    // exactly the smallest the program has no bytes; 100 bytes more make a program of 100.
    const std::uint64_t smallest = smallest_converted_size(title.title_id);
    if (title.size < smallest) {
        throw std::invalid_argument("a package of " + title.title_id + " needs at least " +
                                    std::to_string(smallest) + " bytes");
    }
    converted_package package;
    package.files = files_of(title, title.size - smallest);
    package.tables = pfs0_tables(entries_of(package.files));
    return package;
}

std::string converted_bytes(const converted_file& file, std::uint64_t offset, std::size_t length) {
    std::string out;
    // With a head of 60 bytes, offset 50 and length 20, ten bytes come from the head and ten are
    // drawn from position 60 on. In a file of 55 bytes the last step keeps only five of them; an
    // offset at or past the file's end gives an empty string.
    if (offset < file.head.size()) {
        out = file.head.substr(static_cast<std::size_t>(offset), length);
    }
    const std::uint64_t from = offset + out.size();
    if (out.size() < length) {
        out += drawn_bytes(file.seed, from, length - out.size());
    }
    // The head of a file smaller than it is cut short too.
    out.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(length, file.size > offset ? file.size - offset : 0)));
    return out;
}

std::string converted_bytes(const converted_package& package, std::uint64_t offset,
                            std::size_t length) {
    std::string out;
    std::uint64_t start = 0;
    auto take = [&](std::uint64_t size, const auto& part) {
        // The next byte wanted, counted from the package's start. Parts come in order, so while
        // bytes are missing it never lies before `start`. With tables of 100 bytes, offset 90 and
        // length 30, the tables give 10 bytes and the first file follows from its byte 0 with up
        // to 20.
        const std::uint64_t at = offset + out.size();
        if (out.size() < length && at < start + size) {
            const std::uint64_t count =
                std::min<std::uint64_t>(length - out.size(), start + size - at);
            out += part(at - start, static_cast<std::size_t>(count));
        }
        start += size;
    };
    take(package.tables.size(), [&](std::uint64_t from, std::size_t count) {
        return package.tables.substr(static_cast<std::size_t>(from), count);
    });
    for (const converted_file& file : package.files) {
        take(file.size, [&](std::uint64_t from, std::size_t count) {
            return converted_bytes(file, from, count);
        });
    }
    return out;
}

std::string converted_package_bytes(const converted_title& title) {
    return converted_bytes(converted_package_of(title), 0, static_cast<std::size_t>(title.size));
}

std::optional<converted_title> converted_title_of(const std::string& start) {
    const std::optional<pfs0_header> header = read_pfs0_header(start);
    if (!header || header->files.empty()) {
        return std::nullopt;
    }
    const std::uint64_t at = header->data_start + header->files[0].offset;
    const std::string text = mark;
    // The bound comes first because compare() throws for a position past the end of the text.
    if (at >= start.size() || start.compare(static_cast<std::size_t>(at), text.size(), text) != 0) {
        return std::nullopt;
    }
    // A start that ends before the newline gives no title, so a number cut short is not taken for
    // the size.
    const std::size_t end = start.find('\n', static_cast<std::size_t>(at));
    if (end == std::string::npos) {
        return std::nullopt;
    }
    // "<title id> <size>", then " failed in run <n>" for a failed run's package.
    const std::string line = start.substr(static_cast<std::size_t>(at) + text.size(),
                                          end - static_cast<std::size_t>(at) - text.size());
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        return std::nullopt;
    }
    converted_title title;
    title.title_id = line.substr(0, blank);
    // The number ends at the blank before the failed mark, if there is one: "4096 failed in run 7"
    // gives size 4096 and, below, run 7.
    title.size = std::strtoull(line.c_str() + blank + 1, nullptr, 10);
    const std::size_t failed = line.find(failed_mark);
    if (failed != std::string::npos) {
        title.failed_run =
            std::strtoll(line.c_str() + failed + std::string(failed_mark).size(), nullptr, 10);
    }
    return title;
}

} // namespace support
