// Domain to ASCII (URL Standard) on ICU's UTS #46 processing, which the web engine also uses
// for this step and already loads into the process.
//
// The Standard runs UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules, Transitional_Processing
// and VerifyDnsLength off and CheckBidi and CheckJoiners on. ICU has options for all but two:
// it always runs the hyphen and DNS-length checks and reports them among the errors, so those
// errors are ignored here. The forbidden domain code points are not checked here: UTS #46 maps
// and normalises first ("<" followed by U+0338 becomes U+226E), and the host parser checks the
// ASCII result.
//
// The tables are ICU's (ICU 72 on Debian 12: Unicode 15.0); the conformance test lists where
// they differ from the web-platform-tests data. ICU also refuses to Punycode a label of more
// than 1,000 code points, which fails the domain, as it does in the browsers built on ICU.
#include <unicode/uidna.h>

#include <cstdint>
#include <memory>

#include "platform/url/detail.hpp"

namespace ulm::url::detail {
namespace {

constexpr std::uint32_t k_options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                    UIDNA_NONTRANSITIONAL_TO_ASCII |
                                    UIDNA_NONTRANSITIONAL_TO_UNICODE;

// CheckHyphens off: hyphens at the start, the end, or in the third and fourth place.
// VerifyDnsLength off: empty labels, labels over 63 octets, domains over 253.
constexpr std::uint32_t k_ignored_errors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

struct UidnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One instance for the process: ICU's UTS #46 object is immutable and safe to share between
// threads. Null when ICU cannot create it (its data missing), and then every non-ASCII domain
// fails.
const UIDNA* uts46() {
    static const std::unique_ptr<UIDNA, UidnaClose> idna([] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* created = uidna_openUTS46(k_options, &status);
        return U_SUCCESS(status) ? created : nullptr;
    }());
    return idna.get();
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// ICU's ToASCII of `domain`, written over `out` from `begin` to its end. Gives the length of the
// result, which with U_BUFFER_OVERFLOW_ERROR in `status` is the length that did not fit.
std::int32_t to_ascii(const UIDNA* idna, std::string_view domain, std::string& out,
                      std::size_t begin, UIDNAInfo& info, UErrorCode& status) {
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    return uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                  out.data() + begin, static_cast<std::int32_t>(out.size() - begin),
                                  &info, &status);
}

}  // namespace

std::expected<void, ParseError> domain_to_ascii(std::string_view domain, std::string& out) {
    // For a domain that is all ASCII, UTS #46 only lower-cases the labels that do not start with
    // "xn--". Labels that do are kept as written, without decoding them, as the web-platform-
    // tests URL data expects even of A-labels that do not decode ("xn--", "xn--pokxncvks").
    if (is_ascii(domain)) {
        for (char c : domain) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return {};
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > INT32_MAX / 4) {
        return std::unexpected(ParseError::IdnaError);
    }
    // Mapping can lengthen a domain (U+FDFA alone maps to 18 code points), so a first guess that
    // is short is retried with the length ICU asks for.
    const std::size_t begin = out.size();
    out.resize(begin + domain.size() * 2 + 16);
    UIDNAInfo info;
    UErrorCode status;
    std::int32_t length = to_ascii(idna, domain, out, begin, info, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(begin + static_cast<std::size_t>(length));
        length = to_ascii(idna, domain, out, begin, info, status);
    }
    // An empty result fails too (the Standard's step after ToASCII).
    if (U_FAILURE(status) || (info.errors & ~k_ignored_errors) != 0 || length <= 0) {
        out.resize(begin);
        return std::unexpected(ParseError::IdnaError);
    }
    out.resize(begin + static_cast<std::size_t>(length));
    return {};
}

}  // namespace ulm::url::detail
