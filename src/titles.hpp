// The title list, titles.dat: for each title identifier, the pieces of its package's new name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct title_table {
    // One entry per row, all four in step: entry i of each comes from the same line.
    std::vector<std::wstring> keys;
    std::vector<std::wstring> names;
    std::vector<std::wstring> qualifiers;
    std::vector<std::wstring> suffixes;
    // Every line of the file; empty exactly when the file was not read.
    std::vector<std::wstring> raw_lines;
    // The first row of each key, built with the rows. Each distinct key has a place, found from
    // its hash by linear probing in a table at most half full. A place holds the row, the key's
    // length and its first characters, as many as a title identifier has, so that looking up a
    // package reads that one place: in a large list each further read is a cache miss.
    struct key_place {
        std::size_t row;
        std::size_t length;
        std::array<wchar_t, 16> key_head;
    };
    static constexpr std::size_t no_row = static_cast<std::size_t>(-1);
    std::vector<key_place> first_row_of_key;
};

// Reads titles.dat from the current directory into `raw_lines`, or says that it is missing.
void load_title_table(title_table& table);
// Splits every raw line into the four columns and indexes the keys.
void parse_title_lines(title_table& table);

// The lines of titles.dat's bytes: UTF-16 in the order its byte-order mark gives (little-endian
// without one), split at line feeds. Text stops at a high surrogate that no low one follows.
// Always at least one line.
std::vector<std::wstring> decode_title_lines(const std::string& bytes);

// Keeps only the alphanumeric and white-space characters.
std::wstring clean_field(const std::wstring& field);

// The first row whose key is the package's file name without its last four characters,
// lowercased; -1 when there is none. Answers from the index that parse_title_lines builds.
std::int64_t find_title(const title_table& table, const std::wstring& package_path);
