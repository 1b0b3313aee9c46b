#pragma once
// Failure kinds of the converter.
//
// Ordinary failures derive from Failure and are caught by the job handlers; each carries the
// place where it was raised, which the handlers print as the failure's trace. Severe conditions
// (std::bad_alloc, a thread that cannot be created) are never caught there: use isSevere().
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace corvasse {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message,
                     std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}
    // Short name of the failure's kind, shown in descriptions ("IoError: ...").
    virtual const char* kind() const noexcept { return "Failure"; }
    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

#define CORVASSE_FAILURE_KIND(Name, Base)                                                   \
    class Name : public Base {                                                              \
    public:                                                                                 \
        explicit Name(const std::string& message,                                           \
                      std::source_location where = std::source_location::current())         \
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
