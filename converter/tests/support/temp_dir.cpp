/*
 * Creates a uniquely named folder for a test, removes the tree again on destruction, and moves
 * whole files in and out as raw bytes.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace corvasse::test {

TempDir::TempDir() {
    // mkdtemp fills in the six X's in place, hence the mutable string.
    std::string templ = (std::filesystem::temp_directory_path() / "corvasse-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path_ = templ;
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    // A test may leave a folder without write permission behind; give it back so all goes.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // A folder gets its permissions before increment tries to descend into it.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        // is_directory follows links, so links are excluded; otherwise permissions outside the
        // scratch folder could change.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const { writeFileBytes(file(name), bytes); }
std::string TempDir::read(const std::string& name) const { return readFileBytes(file(name)); }

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace corvasse::test
