#include "titles.hpp"

void load_title_table(title_table&) {}

void parse_title_lines(title_table&) {}

std::wstring clean_field(const std::wstring& field) {
    return field;
}

std::int64_t find_title(const title_table&, const std::wstring&) {
    return -1;
}
