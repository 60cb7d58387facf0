#include "organize.hpp"

std::uint64_t organize_packages(std::wstring, std::wstring, const title_table&) {
    return 0;
}

int rename_package(const std::wstring&, const std::wstring&, const title_table&) {
    return 0;
}

bool rename_file(const std::wstring&, const std::wstring&) {
    return false;
}
