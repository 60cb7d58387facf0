// The title list, titles.dat: for each title identifier, the pieces of its package's new name.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The title list as read: its lines, and the rows split from them in four columns, all in file
// order. The text is held in three blocks: the file's own 16-bit units, which hold the lines and
// the suffixes, the cleaned keys, and the cleaned names and qualifiers. Each line and each entry
// is a view into one of them, valid while the table lives (a move keeps them valid: only
// positions in the blocks are stored).
struct title_lookup;

class title_table {
  public:
    // The entries of one column, or the lines.
    class column {
      public:
        [[nodiscard]] std::size_t size() const {
            return size_;
        }
        [[nodiscard]] bool empty() const {
            return size_ == 0;
        }
        [[nodiscard]] std::wstring_view operator[](std::size_t index) const {
            return entry_(*table_, index);
        }

      private:
        friend class title_table;
        using entry_function = std::wstring_view (*)(const title_table&, std::size_t);
        column(const title_table& table, std::size_t size, entry_function entry)
            : table_(&table), size_(size), entry_(entry) {}

        const title_table* table_;
        std::size_t size_;
        entry_function entry_;
    };

    title_table();
    ~title_table();
    title_table(title_table&& other) noexcept;
    title_table& operator=(title_table&& other) noexcept;
    title_table(const title_table&) = delete;
    title_table& operator=(const title_table&) = delete;

    // One entry per row, all four in step: entry i of each comes from the same line.
    [[nodiscard]] column keys() const;
    [[nodiscard]] column names() const;
    [[nodiscard]] column qualifiers() const;
    [[nodiscard]] column suffixes() const;
    // Every line of the file; empty exactly when the file was not read.
    [[nodiscard]] column raw_lines() const;

  private:
    friend void load_title_table(system_interface& system, title_table& table);
    friend void parse_title_lines(title_table& table);
    friend void decode_title_lines(title_table& table, platform::unit_buffer&& units);
    friend title_lookup find_title(const title_table& table, const std::wstring& package_path);

    struct row_place;
    class key_index;

    static std::wstring_view key_of(const title_table& table, std::size_t row);
    static std::wstring_view name_of(const title_table& table, std::size_t row);
    static std::wstring_view qualifier_of(const title_table& table, std::size_t row);
    static std::wstring_view suffix_of(const title_table& table, std::size_t row);
    static std::wstring_view line_of(const title_table& table, std::size_t line);

    // The file's units. Positions in all three blocks are held in 32 bits.
    std::unique_ptr<wchar_t[]> text_;
    // Where each line starts in the text, and after the last line the text's end plus one: each
    // line ends one unit, its line feed, before the next one starts.
    std::vector<std::uint32_t> line_starts_;
    // The cleaned key of each row, one after another, each closed by a U+0000, which no cleaned
    // field holds, and led by its place in the index of keys.
    std::unique_ptr<wchar_t[]> keys_;
    // The cleaned name and qualifier of each row, one row after another; each name is closed by
    // a U+0000.
    std::unique_ptr<wchar_t[]> fields_;
    std::size_t fields_size_ = 0;
    // Where each row lies in the blocks.
    std::vector<row_place> rows_;
    // The first row of each key, built with the rows; none before the lines are split.
    std::unique_ptr<key_index> first_row_of_key_;
};

// Reads titles.dat from the current directory into the table's lines, or says that it is
// missing. Once the file is read, the table holds its lines and no rows.
void load_title_table(system_interface& system, title_table& table);
// Splits every line into the four columns, in place of any rows before, and indexes the keys.
void parse_title_lines(title_table& table);

// Gives the table the lines of a title list's content, read as little-endian units (as loading
// reads titles.dat): UTF-16 in the order its byte-order mark gives (little-endian without one),
// split at line feeds. Text stops at a high surrogate that no low one follows. Always at least
// one line; the table holds no rows until they are split. Content of 2^32 units or more is
// refused with std::bad_alloc, as memory running out would end the run.
void decode_title_lines(title_table& table, platform::unit_buffer&& units);

// Keeps only the alphanumeric and white-space characters.
std::wstring clean_field(const std::wstring& field);

// What the title list says of a package.
struct title_lookup {
    // The first row of its key; nothing when it is not listed.
    std::optional<std::size_t> row;
    // Not listed, and its stem has the length of a title identifier: a row is likely missing.
    bool identifier_length = false;
};

// Looks up the package's file name without its last four characters, lowercased, in the index
// that parse_title_lines builds.
title_lookup find_title(const title_table& table, const std::wstring& package_path);
