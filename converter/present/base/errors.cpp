/*
 * Sorts exceptions by their dynamic type and turns them into text for the job handlers: a severity
 * test, a one-line description, and a trace that builds on that description and adds the origin a
 * Failure carries.
 */
#include "present/base/errors.h"

#include <new>
#include <typeinfo>

namespace corvasse {

bool isSevere(const std::exception& e) noexcept {
    return dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
           dynamic_cast<const SevereError*>(&e) != nullptr;
}

std::string describe(const std::exception& e) {
    // Failure goes first since it names its own kind; standard exceptions get a fixed label.
    if (auto f = dynamic_cast<const Failure*>(&e)) return std::string(f->kind()) + ": " + f->what();
    if (dynamic_cast<const std::out_of_range*>(&e)) return std::string("IndexOutOfRange: ") + e.what();
    if (dynamic_cast<const std::invalid_argument*>(&e)) return std::string("InvalidArgument: ") + e.what();
    return std::string("Failure: ") + e.what();
}

std::string trace(const std::exception& e) {
    std::string text = describe(e);
    if (auto f = dynamic_cast<const Failure*>(&e)) {
        const auto& w = f->where();
        text += "\n\tat ";
        text += w.function_name();
        text += " (";
        std::string file = w.file_name();
        // Cuts the build folder: "/x/converter/a.cpp" becomes "converter/a.cpp".
        auto slash = file.rfind("converter/");
        text += slash == std::string::npos ? file : file.substr(slash);
        text += ":" + std::to_string(w.line_number()) + ")";
    }
    return text;
}

}  // namespace corvasse
