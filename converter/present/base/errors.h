#pragma once
// Failure kinds of the converter.
//
// Ordinary failures derive from Failure and are caught by the job handlers; each carries the
// place where it was raised, which the handlers print as the failure's trace. Severe conditions
// (std::bad_alloc, a thread that cannot be created) are never caught there: use isSevere().
#include <exception>
#include <stdexcept>
#include <string>

namespace corvasse {

// Where a failure was raised. (Built on the compiler builtins that gcc and clang 14 share;
// std::source_location needs a newer clang.)
struct SourceLocation {
    const char* file = "";
    const char* function = "";
    unsigned line = 0;
    static SourceLocation current(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                                  unsigned line = __builtin_LINE()) noexcept {
        return {file, function, line};
    }
    const char* file_name() const noexcept { return file; }
    const char* function_name() const noexcept { return function; }
    unsigned line_number() const noexcept { return line; }
};

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message,
                     SourceLocation where = SourceLocation::current())
        : std::runtime_error(message), where_(where) {}
    // Short name of the failure's kind, shown in descriptions ("IoError: ...").
    virtual const char* kind() const noexcept { return "Failure"; }
    const SourceLocation& where() const noexcept { return where_; }

private:
    SourceLocation where_;
};

#define CORVASSE_FAILURE_KIND(Name, Base)                                                   \
    class Name : public Base {                                                              \
    public:                                                                                 \
        explicit Name(const std::string& message,                                           \
                      SourceLocation where = SourceLocation::current())         \
            : Base(message, where) {}                                                       \
        const char* kind() const noexcept override { return #Name; }                        \
    };

// The input or output could not be opened, read or written.
CORVASSE_FAILURE_KIND(IoError, Failure)
// An argument that the operation cannot accept (a malformed escape, an unknown file kind).
CORVASSE_FAILURE_KIND(InvalidArgument, Failure)
// A position outside an array.
CORVASSE_FAILURE_KIND(IndexOutOfRange, Failure)
// Something that must be there is absent (a null reference, a missing part).
CORVASSE_FAILURE_KIND(MissingObject, Failure)
// A document that its reader rejects: damaged, truncated, cyclic, of an unsupported version.
CORVASSE_FAILURE_KIND(FormatError, Failure)
// An encrypted document, which the converter does not decrypt.
CORVASSE_FAILURE_KIND(EncryptedDocument, FormatError)
// A document of an older format than the reader supports.
CORVASSE_FAILURE_KIND(OldFormat, FormatError)
// A hard limit of the converter was exceeded (see limits.h).
CORVASSE_FAILURE_KIND(LimitExceeded, FormatError)
// An illegal state of an object, such as a writer without output.
CORVASSE_FAILURE_KIND(IllegalState, Failure)

#undef CORVASSE_FAILURE_KIND

// A severe condition of the platform: passes every job handler.
class SevereError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for the conditions that no ordinary handler may swallow.
bool isSevere(const std::exception& e) noexcept;

// "Kind: message" for any exception.
std::string describe(const std::exception& e);

// The failure's trace: its description and where it was raised, one line each,
// without line ends (the console adds them).
std::string trace(const std::exception& e);

}  // namespace corvasse
