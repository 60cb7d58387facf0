#include "library.hpp"

#include "converted.hpp"
#include "files.hpp"
#include "stand_in.hpp"
#include "text.hpp"
#include "title_list.hpp"

#include <windows.h>

#include <set>

namespace soak {

namespace {

constexpr std::uint64_t mebibyte = 1 << 20;

// A title identifier that ends as `tail` does (a game's in 000, its update's in 800).
std::string new_title_id(random_source& random, std::set<std::string>& taken,
                         const std::string& tail = "") {
    static const char digits[] = "0123456789ABCDEF";
    for (;;) {
        std::string id = "0100";
        while (id.size() < 16 - tail.size()) {
            id += digits[random.below(16)];
        }
        id += tail;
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

// What the faithful converter does with an image: its titles' packages, failing now and then,
// and now and then one whose end a copy of the converter writes after the converter has ended.
// Its work folder's leftovers come with each package.
std::string faithful_script(random_source& random, const std::vector<title>& titles,
                            std::size_t number) {
    const title& first = titles.front();
    std::string script = "print [4nxci] image " + std::to_string(number) + "\n" +
                         "fail-sometimes " + std::to_string(first.fail_per_cent) + " " +
                         std::to_string(first.seed) + "\n";
    if (random.chance(25)) {
        script += "hand-over-after " + std::to_string(random.below(first.size)) + " " +
                  std::to_string(random.below(300)) + "\n";
    }
    for (const title& t : titles) {
        script += "package " + t.package_name.substr(0, 16) + " " + std::to_string(t.size) + "\n";
    }
    return script;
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

// Files that a user keeps beside the library's own and that the program must leave alone. The
// faithful converter empties its work folder whenever it starts, so nothing is kept there then.
void plant_kept_files(const library& lib) {
    support::write_file(lib.images + L"\\readme.txt", "not an image\n");
    support::write_file(lib.converter_folder + L"\\readme.txt", "the converter's own file\n");
    support::write_file(lib.destination + L"\\Planted Game (v1) NX_Eur.nsp", "filed before\n");
    if (lib.mode == converter_mode::faithful) {
        return;
    }
    support::write_file(lib.work_folder + L"\\keep.txt", "not a leftover\n");
    support::write_file(lib.work_folder + L"\\UPPER.NCA", "an extension in capitals\n");
    support::write_file(lib.work_folder + L"\\deep\\notes.cert.txt", "not a leftover either\n");
}

class builder {
  public:
    builder(random_source& random, library& lib, bool with_faults)
        : random_(random), lib_(lib), with_faults_(with_faults) {}

    // A title of the list, its image made when `with_image`.
    void add_listed(bool with_image) {
        title t = new_title(with_image);
        list(t);
        finish(t, lib_.titles.size() + 1, with_image);
    }

    // A game, its update and its extra content, all listed, which the faithful converter makes
    // from one image.
    void add_listed_family() {
        const std::size_t number = lib_.titles.size() + 1;
        const title game = new_title(true, "000");
        std::vector<title> family = {game, new_title(true, "800"), new_title(true)};
        for (title& t : family) {
            t.fail_per_cent = game.fail_per_cent;
            t.seed = game.seed;
            list(t);
            t.image = image_name(number);
        }
        support::write_file(lib_.images + L"\\" + family[0].image,
                            faithful_script(random_, family, number));
        lib_.titles.insert(lib_.titles.end(), family.begin(), family.end());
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
    // The faithful converter writes its packages in its current directory, its own folder.
    title new_title(bool with_image, const std::string& tail = "") {
        title t;
        const std::string id = new_title_id(random_, ids_, tail);
        t.package_name = id + ".nsp";
        const bool beside = with_image && lib_.mode == converter_mode::faithful;
        t.package_path =
            (beside ? L"" : package_place(random_)) + support::from_utf8(t.package_name);
        t.size = mebibyte + random_.below(5 * mebibyte);
        t.seed = random_.next();
        t.fail_per_cent = with_image && with_faults_ ? fail_per_cent(random_) : 0;
        return t;
    }

    // Its row, numbered by its place in the list.
    void list(title& t) {
        const std::wstring n = std::to_wstring(rows_.size() + 1);
        t.filed_name = L"Soak Quest Part " + n + L" (Rev " + n + L") NX_Eur.nsp";
        add_row(t, L"Soak Quest: Part " + n, L"Rev. " + n, L"Eur");
    }

    static std::wstring image_name(std::size_t number) {
        const std::wstring folder = number % 3 == 0 ? L"more\\" : L"";
        return folder + L"Image " + std::to_wstring(number) + L".xci";
    }

    void add_row(const title& t, const std::wstring& name, const std::wstring& qualifier,
                 const std::wstring& suffix) {
        rows_.push_back(
            {support::from_utf8(t.package_name.substr(0, 16)), name, qualifier, suffix});
    }

    void finish(title& t, std::size_t number, bool with_image) {
        if (!with_image) {
            support::write_file(lib_.converter_folder + L"\\" + t.package_path,
                                good_package(lib_, t));
        } else {
            t.image = image_name(number);
            support::write_file(lib_.images + L"\\" + t.image,
                                lib_.mode == converter_mode::faithful
                                    ? faithful_script(random_, {t}, number)
                                    : image_script(t, number));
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
                     const std::wstring& other_volume, bool with_faults, converter_mode mode,
                     std::size_t jobs) {
    library lib;
    lib.mode = mode;
    lib.jobs = jobs;
    lib.root = root;
    lib.images = root + L"\\images";
    lib.converter_folder = root + L"\\tools\\4nxci";
    lib.converter =
        mode == converter_mode::faithful
            ? support::install_faithful_converter(lib.converter_folder, support::keyset::beside_it)
            : support::install_stand_in(lib.converter_folder);
    lib.work_folder = lib.converter_folder + L"\\4nxci_extracted_xci";
    lib.log_folder = jobs > 1 ? root : lib.converter_folder;
    lib.across_volumes = !other_volume.empty();
    lib.destination = (lib.across_volumes ? other_volume : root) + L"\\dest";
    support::make_folders(lib.images + L"\\more");
    support::make_folders(lib.destination);
    plant_kept_files(lib);

    builder build(random, lib, with_faults);
    for (std::uint64_t i = 3 + random.below(5); i > 0; --i) {
        if (mode == converter_mode::faithful && random.chance(30)) {
            build.add_listed_family();
        } else {
            build.add_listed(true);
        }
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

std::string good_package(const library& lib, const title& t) {
    return lib.mode == converter_mode::faithful
               ? support::converted_package_bytes(
                     {t.package_name.substr(0, 16), t.size, support::no_failed_run})
               : support::known_package(t.package_name, t.size);
}

std::vector<const title*> titles_of_image(const library& lib, const std::wstring& image_path) {
    std::vector<const title*> found;
    for (const title& t : lib.titles) {
        const std::wstring path = lib.images + L"\\" + t.image;
        if (!t.image.empty() && same_path(path, image_path)) {
            found.push_back(&t);
        }
    }
    return found;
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

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool is_made_at(const library& lib, const title& t, const std::wstring& path) {
    if (same_path(path, lib.converter_folder + L"\\" + t.package_path)) {
        return true;
    }
    const std::wstring jobs = lib.converter_folder + L"\\quorvane-jobs\\";
    if (lib.jobs == 1 || path.size() <= jobs.size() ||
        !same_path(path.substr(0, jobs.size()), jobs)) {
        return false;
    }
    const std::size_t job_end = path.find(L'\\', jobs.size());
    return job_end != std::wstring::npos && same_path(path.substr(job_end + 1), t.package_path);
}

} // namespace soak
