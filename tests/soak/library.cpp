#include "library.hpp"

#include "files.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <set>

namespace soak {

namespace {

constexpr std::uint64_t mebibyte = 1 << 20;

std::string new_title_id(random_source& random, std::set<std::string>& taken) {
    static const char digits[] = "0123456789ABCDEF";
    for (;;) {
        std::string id = "0100";
        for (int i = 0; i < 12; ++i) {
            id += digits[random.below(16)];
        }
        if (taken.insert(id).second) {
            return id;
        }
    }
}

// Most packages lie in the converter's folder itself, some in folders below it.
std::wstring package_place(random_source& random) {
    switch (random.below(7)) {
    case 0:
        return L"out\\";
    case 1:
        return L"4nxci_extracted_xci\\";
    default:
        return L"";
    }
}

// Most images always convert, some fail now and then, some always fail.
unsigned fail_per_cent(random_source& random) {
    const std::uint64_t draw = random.below(10);
    if (draw < 5) {
        return 0;
    }
    return draw < 8 ? static_cast<unsigned>(20 + random.below(31)) : 100;
}

std::string forward_slashes(const std::wstring& path) {
    std::string out = support::utf8(path);
    for (char& c : out) {
        c = c == '\\' ? '/' : c;
    }
    return out;
}

// What the stand-in converter does with the image: leftovers of every kind that the cleanup
// deletes, then the package, failing now and then.
std::string image_script(const title& t, std::size_t number) {
    const std::string n = std::to_string(number);
    return "print [4nxci] image " + n + "\n" + "leftover l" + n + ".nca\n" + "leftover deep/l" + n +
           ".xml\n" + "leftover l" + n + ".tik\n" + "leftover l" + n + ".cert\n" +
           "fail-sometimes " + std::to_string(t.fail_per_cent) + " " + std::to_string(t.seed) +
           "\n" + "known " + forward_slashes(t.package_path) + " " + std::to_string(t.size) + "\n";
}

// Files that a user keeps beside the library's own and that the program must leave alone.
void plant_kept_files(const library& lib) {
    support::write_file(lib.images + L"\\readme.txt", "not an image\n");
    support::write_file(lib.converter_folder + L"\\readme.txt", "the converter's own file\n");
    support::write_file(lib.work_folder + L"\\keep.txt", "not a leftover\n");
    support::write_file(lib.work_folder + L"\\UPPER.NCA", "an extension in capitals\n");
    support::write_file(lib.work_folder + L"\\deep\\notes.cert.txt", "not a leftover either\n");
    support::write_file(lib.destination + L"\\Planted Game (v1) NX_Eur.nsp", "filed before\n");
}

class builder {
  public:
    builder(random_source& random, library& lib, bool with_faults)
        : random_(random), lib_(lib), with_faults_(with_faults) {}

    // A title of the list, its image made when `with_image`.
    void add_listed(bool with_image) {
        const std::size_t number = lib_.titles.size() + 1;
        const std::wstring n = std::to_wstring(number);
        title t = new_title(with_image);
        t.filed_name = L"Soak Quest Part " + n + L" (Rev " + n + L") NX_Eur.nsp";
        add_row(t, L"Soak Quest: Part " + n, L"Rev. " + n, L"Eur");
        finish(t, number, with_image);
    }

    // A title that the list does not hold.
    void add_unlisted() {
        title t = new_title(true);
        t.fail_per_cent = 0;
        finish(t, lib_.titles.size() + 1, true);
    }

    // A title whose row gives a name that no file may have: a NUL inside its suffix.
    void add_refused() {
        title t = new_title(true);
        t.fail_per_cent = 0;
        add_row(t, L"Nul Suffix", L"Q", std::wstring(L"Eu\0r", 4));
        finish(t, lib_.titles.size() + 1, true);
    }

    const std::vector<support::title_row>& rows() const {
        return rows_;
    }

  private:
    title new_title(bool with_image) {
        title t;
        const std::string id = new_title_id(random_, ids_);
        t.package_name = id + ".nsp";
        t.package_path = package_place(random_) + support::from_utf8(t.package_name);
        t.size = mebibyte + random_.below(5 * mebibyte);
        t.seed = random_.next();
        t.fail_per_cent = with_image && with_faults_ ? fail_per_cent(random_) : 0;
        return t;
    }

    void add_row(const title& t, const std::wstring& name, const std::wstring& qualifier,
                 const std::wstring& suffix) {
        rows_.push_back(
            {support::from_utf8(t.package_name.substr(0, 16)), name, qualifier, suffix});
    }

    void finish(title& t, std::size_t number, bool with_image) {
        const std::wstring folder = number % 3 == 0 ? L"more\\" : L"";
        if (!with_image) {
            support::write_file(lib_.converter_folder + L"\\" + t.package_path,
                                support::known_package(t.package_name, t.size));
        } else {
            t.image = folder + L"Image " + std::to_wstring(number) + L".xci";
            support::write_file(lib_.images + L"\\" + t.image, image_script(t, number));
        }
        lib_.titles.push_back(t);
    }

    random_source& random_;
    library& lib_;
    bool with_faults_;
    std::set<std::string> ids_;
    std::vector<support::title_row> rows_;
};

} // namespace

library make_library(random_source& random, const std::wstring& root,
                     const std::wstring& other_volume, bool with_faults) {
    library lib;
    lib.root = root;
    lib.images = root + L"\\images";
    lib.converter_folder = root + L"\\tools\\4nxci";
    lib.converter = support::install_stand_in(lib.converter_folder);
    lib.work_folder = lib.converter_folder + L"\\4nxci_extracted_xci";
    lib.across_volumes = !other_volume.empty();
    lib.destination = (lib.across_volumes ? other_volume : root) + L"\\dest";
    support::make_folders(lib.images + L"\\more");
    support::make_folders(lib.destination);
    plant_kept_files(lib);

    builder build(random, lib, with_faults);
    for (std::uint64_t i = 3 + random.below(5); i > 0; --i) {
        build.add_listed(true);
    }
    // Packages that an earlier run left waiting in the converter's folder.
    for (std::uint64_t i = random.chance(35) ? 1 + random.below(2) : 0; i > 0; --i) {
        build.add_listed(false);
    }
    if (random.chance(25)) {
        build.add_unlisted();
    }
    if (random.chance(25) && with_faults) {
        build.add_refused();
    }
    support::write_title_list(root + L"\\titles.dat", build.rows());
    return lib;
}

bool ends_with(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_leftover(const std::wstring& path) {
    return ends_with(path, L".nca") || ends_with(path, L".xml") || ends_with(path, L".tik") ||
           ends_with(path, L".cert");
}

bool is_below(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == L'\\';
}

} // namespace soak
