/*
 * Implements the decimal template for the int64 and int96 mantissa widths. A value is a mantissa
 * times 10 to the minus exponent, so the exponent counts decimal places, and a state field marks
 * null, missing or NaN. Helpers in the anonymous namespace do 128-bit work on magnitudes: looking
 * up powers, scaling that returns the marker value on overflow, and digit-by-digit long division.
 * Addition, multiplication, division and rounding give up places when a result will not fit and
 * then call reportInexact; when nothing fits they call reportOverflow and return NaNValue. Both
 * reports go through process-wide atomic handler pointers.
 */
#include "foundation/decimal.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/decimal_messages.h"
#include "foundation/decimal_portable.h"

// Maps an operation code from 0 to 7 to its symbol text for messages; any other code gets the
// empty literal.
const char* rwDecimalOpName(int code) {
    static const char* const names[] = {"=", "+", "-", "*", "/", "pow", "pow10", "conversion"};
    return (code >= 0 && code <= 7) ? names[code] : "";
}

namespace {

using U128 = unsigned __int128;

// 10^0 to 10^38, the widest power any scaling of either width needs; made once, at
// compile time, so that scaling and rounding only look a power up.
constexpr std::array<U128, 39> kPowersOfTen = [] {
    // Each entry is built by repeated multiplication. 10^38 still fits in 128 bits; the last
    // multiplication wraps, which is defined for unsigned types, and its result is never stored.
    std::array<U128, 39> table{};
    U128 p = 1;
    for (U128& entry : table) {
        entry = p;
        p *= 10;
    }
    return table;
}();

// 10^n as an unsigned 128-bit value; every caller keeps n within 0..38.
U128 pow10u(int n) {
    // The index is not checked, so callers must keep n within 0..38.
    return kPowersOfTen[static_cast<std::size_t>(n)];
}

// Exponent differences, bounded so that no arithmetic on them can overflow; any
// shift beyond 100 places already empties or overflows every mantissa.
int boundedShift(long shift) {
    // Clamps to [-100, 100] before narrowing to int, so later negation and addition stay well
    // inside int.
    return shift > 100 ? 100 : shift < -100 ? -100 : static_cast<int>(shift);
}

template <class M>
U128 magnitude(const M& m) {
    const auto v = m.raw();
    // The negation is done in unsigned 128 bits, so the most negative storage value also gets its
    // true magnitude.
    return v < 0 ? U128(0) - static_cast<U128>(v) : static_cast<U128>(v);
}

template <class M>
M fromMagnitude(U128 u, bool negative) {
    using S = typename M::storage_type;
    // A magnitude above kMax becomes the marker. Otherwise it is narrowed and the sign is applied.
    if (u > static_cast<U128>(M::kMax)) return M::marker();
    const S v = static_cast<S>(u);
    return M::fromRaw(negative ? -v : v);
}

// m x 10^n without reporting: n < 0 divides (truncating), overflow gives the marker.
template <class M>
M scaleQuiet(const M& m, int n) {
    // A marker passes through unchanged. Scaling down truncates the magnitude before the sign is
    // reapplied, so -1234 with n = -2 gives -12, and more than 38 places down gives 0.
    if (m.isMarker()) return m;
    if (n == 0 || m.isZero()) return m;
    const U128 mag = magnitude(m);
    if (n < 0) {
        if (-n > 38) return M(0);
        return fromMagnitude<M>(mag / pow10u(-n), m.isNegative());
    }
    if (n > 38) return M::marker();
    const U128 p = pow10u(n);
    // The overflow test divides kMax by p instead of multiplying, so mag * p is formed only when
    // it fits.
    if (mag > static_cast<U128>(M::kMax) / p) return M::marker();
    return fromMagnitude<M>(mag * p, m.isNegative());
}

// Rough decimal size of a magnitude: the digits of each non-zero 16-bit digit, summed.
template <class M>
int sizeEstimate(U128 u) {
    // Sums the decimal digits of each 16-bit chunk, not of the whole number. For 65536 the chunks
    // are 0 and 1, so the estimate is 1.
    int size = 0;
    for (int i = 0; i < M::kDigits16; ++i) {
        const unsigned d = static_cast<unsigned>(u & 0xFFFF);
        u >>= 16;
        if (d != 0) size += static_cast<int>(std::floor(std::log10(static_cast<double>(d)))) + 1;
    }
    return size;
}

// q holds the quotient's digits as an integer, places says how many of them follow the decimal
// point, and inexact says a non-zero remainder or digit was dropped.
struct Quotient {
    U128 q;
    int places;
    bool inexact;
};

// Quotient of two magnitudes as q x 10^-places, as many digits as the width allows.
template <class M>
Quotient longDivide(U128 a, U128 b) {
    const int maxDigits = RWDecimalTraits<M>::maxDigits;
    // s is the number of fraction digits to generate: the divisor's estimated size plus maxDigits
    // minus the dividend's size plus one, never below zero.
    int s = sizeEstimate<M>(b) + maxDigits - sizeEstimate<M>(a) + 1;
    if (s < 0) s = 0;
    // The integer part a / b is at most a, which came from a mantissa, so it converts back and
    // renders through M's toString.
    std::string digits = M::fromRaw(static_cast<typename M::storage_type>(a / b)).toString();
    U128 r = a % b;
    // Long division: each step multiplies the remainder by ten and appends remainder / b as the
    // next digit.
    for (int i = 0; i < s; ++i) {
        r *= 10;
        digits += static_cast<char>('0' + static_cast<int>(r / b));
        r %= b;
    }
    bool inexact = r != 0;
    // For an exact result, trailing fraction zeros are removed. For 1 / 4 with s = 5 the text
    // "025000" becomes "025" with s = 2, so the quotient is 25 with 2 places, that is 0.25.
    if (!inexact)
        while (s > 0 && digits.size() > 1 && digits.back() == '0') {
            digits.pop_back();
            --s;
        }
    std::size_t lead = 0;
    while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
    // Leading zeros are removed, but one digit is always left, so a zero quotient stays "0".
    digits.erase(0, lead);
    auto value = [&](U128& out) {
        // Rejects text longer than 38 digits, which could wrap 128 bits, as well as values above
        // kMax.
        if (digits.size() > 38) return false;
        out = 0;
        for (char c : digits) out = out * 10 + static_cast<unsigned>(c - '0');
        return out <= static_cast<U128>(M::kMax);
    };
    U128 q = 0;
    // Until the digits fit, one trailing digit (one place) is dropped per turn, and the result is
    // marked inexact.
    while (!value(q)) {
        digits.pop_back();
        --s;
        inexact = true;
    }
    return {q, s, inexact};
}

}  // namespace

template <class M>
std::atomic<typename RWDecimal<M>::OverflowHandler> RWDecimal<M>::overflowHandler_{
    // The default overflow handler throws RWExternalErr carrying the message text.
    [](const RWDecimalOverflowErr<M>& e) { throw RWExternalErr(e.why()); }};

template <class M>
std::atomic<typename RWDecimal<M>::InexactHandler> RWDecimal<M>::inexactHandler_{[](const RWDecimalInexactErr<M>& e) {
    // The default inexact handler ignores division and writes every other inexact message to
    // std::cerr.
    if (e.opCode() == rwdOpDiv) return;
    std::cerr << e.why() << std::endl;
}};

template <class M>
typename RWDecimal<M>::OverflowHandler RWDecimal<M>::setOverflowHandler(OverflowHandler h) {
    // The handler is swapped atomically and the previous one is returned, so a caller can put it
    // back.
    return overflowHandler_.exchange(h);
}

template <class M>
typename RWDecimal<M>::InexactHandler RWDecimal<M>::setInexactHandler(InexactHandler h) {
    return inexactHandler_.exchange(h);
}

template <class M>
void RWDecimal<M>::reportOverflow(int op, const RWDecimal& a, const RWDecimal& b, RWMsgId rec, ...) {
    // The message is formatted from the id and the variadic arguments, then passed to the current
    // handler if one is set. If the handler returns instead of throwing, the caller goes on to its
    // own fallback, usually NaNValue.
    std::va_list args;
    va_start(args, rec);
    RWMessageText text = RWMessageText::vformat(rec, args);
    va_end(args);
    RWDecimalOverflowErr<M> err(text, op, a, b);
    if (OverflowHandler h = overflowHandler_.load()) h(err);
}

template <class M>
void RWDecimal<M>::reportInexact(int op, const RWDecimal& a, const RWDecimal& b, RWMsgId rec, ...) {
    // Same pattern as reportOverflow. Here the caller keeps and returns the shortened result after
    // the handler returns.
    std::va_list args;
    va_start(args, rec);
    RWMessageText text = RWMessageText::vformat(rec, args);
    va_end(args);
    RWDecimalInexactErr<M> err(text, op, a, b);
    if (InexactHandler h = inexactHandler_.load()) h(err);
}

template <class M>
const RWDecimal<M>& RWDecimal<M>::nullValue() {
    // A function-local static, so it is built once on first use, and C++ makes that first
    // construction thread-safe.
    static const RWDecimal value(nullstate);
    return value;
}

template <class M>
const RWDecimal<M>& RWDecimal<M>::missingValue() {
    static const RWDecimal value(missingstate);
    return value;
}

template <class M>
const RWDecimal<M>& RWDecimal<M>::NaNValue() {
    static const RWDecimal value(NaNstate);
    return value;
}

template <class M>
M RWDecimal<M>::pow10(int n) {
    // Only 0..maxDigits is accepted. Anything else is reported as a pow10 range error with null
    // operands and yields the marker.
    if (n < 0 || n > Traits::maxDigits) {
        reportOverflow(rwdOpPow10, nullValue(), nullValue(), RWDCML_POWRANGE(), Traits::className, n,
                       static_cast<unsigned>(Traits::maxDigits));
        return M::marker();
    }
    return fromMagnitude<M>(pow10u(n), false);
}

template <class M>
M RWDecimal<M>::scale(int n) const {
    const M p = pow10(n);
    if (p.isMarker()) return p;
    // A marker from pow10 is returned before any multiplication is tried.
    return mantissa_ * p;
}

template <class M>
int RWDecimal<M>::freeDigits() const {
    // Counts the powers 10^0 .. 10^(maxDigits-1) that lie strictly below the magnitude. For 500
    // those are 1, 10 and 100, leaving maxDigits - 3 free. A marker counts as kMax + 1, so it has
    // almost no free digits.
    const U128 mag = mantissa_.isMarker() ? static_cast<U128>(M::kMax) + 1 : magnitude(mantissa_);
    int below = 0;
    for (int i = 0; i < Traits::maxDigits; ++i)
        if (pow10u(i) < mag) ++below;
    return Traits::maxDigits - below;
}

template <class M>
RWDecimal<M> RWDecimal<M>::oneWithPlaces(int n) {
    // The value 1 written with n places: mantissa 10^n, exponent n. An out-of-range n uses
    // maxDigits.
    if (n < 0 || n > Traits::maxDigits) n = Traits::maxDigits;
    return RWDecimal(fromMagnitude<M>(pow10u(n), false), n);
}

template <class M>
RWDecimal<M>::RWDecimal(double x) {
    static const double limit = 900719925474099.1;  // (2^53 - 1) / 10
    if (std::isnan(x)) {
        reportOverflow(rwdOpConversion, nullValue(), nullValue(), RWDCML_FROMDBLOVER(), Traits::className, x);
        *this = NaNValue();
        return;
    }
    double v = x;
    int n = 0;
    // Scales up until the value is integral, too large to scale exactly, or maxDigits places are
    // used. Each try multiplies the original x, so rounding errors do not build up. For 2.5, n = 1
    // gives 25, which becomes mantissa 25 with 1 place.
    while (!(std::floor(v) == v || v > limit || v < -limit || n >= Traits::maxDigits)) {
        ++n;
        v = x * std::pow(10.0, n);
    }
    const M m = M::fromDouble(v);
    // A double that M cannot hold is reported as a conversion overflow, and the result is NaN.
    if (m.isMarker()) {
        reportOverflow(rwdOpConversion, nullValue(), nullValue(), RWDCML_FROMDBLOVER(), Traits::className, x);
        *this = NaNValue();
        return;
    }
    *this = RWDecimal(m, n);
}

template <class M>
RWDecimal<M>::RWDecimal(const char* text) {
    // A null or empty text gives the null state, not NaN.
    if (!text || !*text) {
        *this = nullValue();
        return;
    }
    std::istringstream in(text);
    RWDecimal value;
    in >> value;
    // After parsing, one more character is read so that eof is set exactly when parsing stopped at
    // the end. "1.5x" leaves 'x' to be read, so it becomes NaN; "1.5" is kept.
    if (!in.bad() && !in.eof()) in.get();
    *this = (in.eof() && !in.bad()) ? value : NaNValue();
}

template <class M>
RWDecimal<M>::RWDecimal(const RWDecimalPortable& p) {
    if (p.state() != RWDecimalPortable::normal) {
        *this = RWDecimal(static_cast<State>(p.state()));
        return;
    }
    std::string intDigits = p.integerDigits();
    const std::string& fracDigits = p.fractionDigits();
    // Leading zeros carry no digits of the value.
    std::size_t lead = 0;
    while (lead < intDigits.size() && intDigits[lead] == '0') ++lead;
    intDigits.erase(0, lead);
    // Counts digits after the leading integer zeros are removed. Integer "007" with fraction "25"
    // gives 725 with 2 places, that is 7.25.
    const std::size_t count = intDigits.size() + fracDigits.size();
    if (count > static_cast<std::size_t>(Traits::maxDigits)) {
        reportOverflow(rwdOpConversion, nullValue(), nullValue(), RWDCML_FROMPORTOVER(), Traits::className);
        *this = NaNValue();
        return;
    }
    U128 mag = 0;
    for (char c : intDigits) mag = mag * 10 + static_cast<unsigned>(c - '0');
    for (char c : fracDigits) mag = mag * 10 + static_cast<unsigned>(c - '0');
    *this = RWDecimal(fromMagnitude<M>(mag, p.isNegative() && mag != 0), static_cast<int>(fracDigits.size()));
}

// Non-normal operands of +, - and x: missing, then NaN, then null as identity.
template <class M>
static RWDecimal<M> pickState(const RWDecimal<M>& a, const RWDecimal<M>& b) {
    using D = RWDecimal<M>;
    // Missing takes priority over NaN, and NaN over null. Null acts as the identity, so the other
    // operand is returned. The last two lines return whichever operand is not normal.
    if (a.state() == D::missingstate || b.state() == D::missingstate) return D::missingValue();
    if (a.state() == D::NaNstate || b.state() == D::NaNstate) return D::NaNValue();
    if (a.state() == D::nullstate) return b;
    if (b.state() == D::nullstate) return a;
    if (a.isNormal()) return b;
    return a;
}

template <class M>
RWDecimal<M> RWDecimal<M>::add(const RWDecimal& a, const RWDecimal& b, int op) {
    if (!a.isNormal() || !b.isNormal()) return pickState(a, b);
    RWMsgId over = op == rwdOpSub ? RWDCML_SUBOVER() : RWDCML_ADDOVER();
    RWMsgId inexact = op == rwdOpSub ? RWDCML_SUBINEXACT() : RWDCML_ADDINEXACT();
    if (a.mantissa_.isMarker() || b.mantissa_.isMarker()) {
        reportOverflow(op, a, b, over, Traits::className);
        return NaNValue();
    }
    // d > 0 means a has more places. The operand with fewer places, S, is scaled up by the gap g
    // to line up with L.
    const int d = boundedShift(static_cast<long>(a.exponent_) - b.exponent_);
    M sum;
    long exponent;
    if (d == 0) {
        sum = a.mantissa_ + b.mantissa_;
        exponent = a.exponent_;
    } else {
        const RWDecimal& L = d > 0 ? a : b;
        const RWDecimal& S = d > 0 ? b : a;
        const int g = d > 0 ? d : -d;
        // A gap wider than maxDigits is reported as a power range error, but the addition still
        // goes on unless the handler throws.
        if (g > Traits::maxDigits)
            reportOverflow(rwdOpPow10, nullValue(), nullValue(), RWDCML_POWRANGE(), Traits::className, g,
                           static_cast<unsigned>(Traits::maxDigits));
        sum = scaleQuiet(S.mantissa_, g) + L.mantissa_;
        exponent = L.exponent_;
        if (sum.isMarker()) {
            // Give up places of the operand with more of them until the sum fits.
            const int k = S.freeDigits() < g ? S.freeDigits() : g;
            if (k < g) {
                sum = scaleQuiet(S.mantissa_, k) + scaleQuiet(L.mantissa_, -(g - k));
                exponent = L.exponent_ - (g - k);
            }
            // When that still overflows, or no places could be saved (k == g), one more place is
            // dropped from the result.
            if (sum.isMarker() || k == g) {
                sum = scaleQuiet(S.mantissa_, k - 1) + scaleQuiet(L.mantissa_, -(g - k + 1));
                exponent = L.exponent_ - (g - k + 1);
            }
        } else {
            // The aligned sum fits, so the result is exact and nothing is reported.
            return RWDecimal(sum, static_cast<int>(exponent));
        }
        // A negative exponent means the result would need more integer digits than the width
        // allows, so it is reported as overflow.
        if (sum.isMarker() || exponent < 0) {
            reportOverflow(op, a, b, over, Traits::className);
            return NaNValue();
        }
        reportInexact(op, a, b, inexact, Traits::className);
        return RWDecimal(sum, static_cast<int>(exponent));
    }
    if (!sum.isMarker()) return RWDecimal(sum, static_cast<int>(exponent));
    // With equal exponents, an overflowing sum is retried with both mantissas divided by ten.
    // Operands with no places then give a negative exponent and NaN.
    sum = scaleQuiet(a.mantissa_, -1) + scaleQuiet(b.mantissa_, -1);
    exponent = static_cast<long>(a.exponent_) - 1;
    if (sum.isMarker() || exponent < 0) {
        reportOverflow(op, a, b, over, Traits::className);
        return NaNValue();
    }
    reportInexact(op, a, b, inexact, Traits::className);
    return RWDecimal(sum, static_cast<int>(exponent));
}

template <class M>
RWDecimal<M> RWDecimal<M>::multiply(const RWDecimal& a, const RWDecimal& b) {
    if (!a.isNormal() || !b.isNormal()) return pickState(a, b);
    if (a.mantissa_.isMarker() || b.mantissa_.isMarker()) {
        reportOverflow(rwdOpMul, a, b, RWDCML_MULOVER(), Traits::className);
        return NaNValue();
    }
    M product = a.mantissa_ * b.mantissa_;
    long exponent = static_cast<long>(a.exponent_) + b.exponent_;
    // The exponents add. The product is kept as it is when it fits and has at most maxDigits
    // places.
    if (!product.isMarker() && exponent <= Traits::maxDigits) return RWDecimal(product, static_cast<int>(exponent));
    // Drop digits from the larger factor until the product fits.
    M x = a.mantissa_, y = b.mantissa_;
    while (product.isMarker() || exponent > Traits::maxDigits) {
        // Each turn truncates one digit from the factor with the larger absolute value, which
        // keeps the most precision overall.
        if (x.abs() > y.abs())
            x = scaleQuiet(x, -1);
        else
            y = scaleQuiet(y, -1);
        product = x * y;
        --exponent;
        // Once a factor is spent the loop would only count the exponent down.
        if (product.isZero() && exponent > Traits::maxDigits) exponent = Traits::maxDigits;
    }
    // NaN results when places ran out (negative exponent) or when two non-zero factors truncated
    // to a zero product.
    if (exponent < 0 || (!a.mantissa_.isZero() && !b.mantissa_.isZero() && product.isZero())) {
        reportOverflow(rwdOpMul, a, b, RWDCML_MULOVER(), Traits::className);
        return NaNValue();
    }
    reportInexact(rwdOpMul, a, b, RWDCML_MULINEXACT(), Traits::className);
    return RWDecimal(product, static_cast<int>(exponent));
}

template <class M>
RWDecimal<M> RWDecimal<M>::divide(const RWDecimal& a, const RWDecimal& b) {
    if (!a.isNormal() || !b.isNormal()) {
        if (a.state_ == missingstate || b.state_ == missingstate) return missingValue();
        if (a.state_ == NaNstate || b.state_ == NaNstate) return NaNValue();
        // Unlike pickState, a null dividend gives NaN, while a null divisor returns the dividend.
        if (a.state_ == nullstate) return NaNValue();
        if (b.state_ == nullstate) return a;
        if (a.isNormal()) return b;
        return a;
    }
    // Division by zero yields NaN without calling either handler.
    if (b.mantissa_.isZero()) return NaNValue();
    if (a.mantissa_.isMarker() || b.mantissa_.isMarker()) {
        reportOverflow(rwdOpDiv, a, b, RWDCML_DIVOVER(), Traits::className);
        return NaNValue();
    }
    const bool negative = a.mantissa_.isNegative() != b.mantissa_.isNegative();
    const Quotient quotient = longDivide<M>(magnitude(a.mantissa_), magnitude(b.mantissa_));
    if (quotient.inexact) reportInexact(rwdOpDiv, a, b, RWDCML_DIVINEXACT(), Traits::className);
    M q = fromMagnitude<M>(quotient.q, false);
    // Result places = the dividend's places + the quotient's places - the divisor's places. 1.00
    // (100, 2 places) / 0.4 (4, 1 place) gives q = 25 with 0 places, so 2 + 0 - 1 = 1, that is
    // 2.5.
    long exponent = static_cast<long>(a.exponent_) + quotient.places - b.exponent_;
    // Too few places: q is scaled up to exponent 0. 5 / 0.01 gives q = 5 with exponent -2, so the
    // result is 500.
    if (exponent < 0) {
        q = exponent < -38 ? (q.isZero() ? q : M::marker()) : scaleQuiet(q, static_cast<int>(-exponent));
        exponent = 0;
        if (q.isMarker()) {
            reportOverflow(rwdOpDiv, a, b, RWDCML_DIVOVER(), Traits::className);
            return NaNValue();
        }
    }
    if (exponent > Traits::maxDigits) {
        // Extra places are truncated. Capping drop at 39 is enough to empty any mantissa.
        const int drop = exponent - Traits::maxDigits > 39 ? 39 : static_cast<int>(exponent - Traits::maxDigits);
        const M shorter = scaleQuiet(q, -drop);
        // Only digits actually lost are reported, and only if the division was not already
        // reported as inexact.
        if (!quotient.inexact && scaleQuiet(shorter, drop) != q)
            reportInexact(rwdOpDiv, a, b, RWDCML_DIVINEXACT(), Traits::className);
        q = shorter;
        exponent = Traits::maxDigits;
    }
    return RWDecimal(negative ? -q : q, static_cast<int>(exponent));
}

template <class M>
RWDecimal<M> RWDecimal<M>::powerUnsigned(const RWDecimal& x, std::uint32_t n) {
    if (n == 0) return RWDecimal(1);
    // The accumulator starts as null, which multiply treats as the identity, so its first product
    // is p itself. For n = 5 (binary 101): acc = x, then p becomes x^2 and x^4, then acc = x *
    // x^4.
    RWDecimal acc = nullValue();
    RWDecimal p = x;
    while (n != 0) {
        if (n & 1u) acc = acc * p;
        n >>= 1;
        if (n != 0) p = p * p;
    }
    return acc;
}

template <class M>
RWDecimal<M> RWDecimal<M>::power(const RWDecimal& x, int n) {
    if (n >= 0) return powerUnsigned(x, static_cast<std::uint32_t>(n));
    // The magnitude of the most negative int is taken without overflow.
    const std::uint32_t magnitude = std::uint32_t(0) - static_cast<std::uint32_t>(n);
    return RWDecimal(1) / powerUnsigned(x, magnitude);
}

template <class M>
RWDecimal<M> RWDecimal<M>::reciprocal(const RWDecimal& x) {
    if (!x.isNormal() || x.mantissa_.isMarker()) return divide(RWDecimal(1), x);
    // The fast path needs a normal, non-zero x with 0..38 places. Every other case goes through
    // divide.
    if (x.mantissa_.isZero() || x.exponent_ < 0 || x.exponent_ > 38) return divide(RWDecimal(1), x);
    const U128 d = magnitude(x.mantissa_);
    const U128 limit = static_cast<U128>(M::kMax);
    // 1 / (d x 10^-e) is 10^e / d. For 0.4 (d = 4, e = 1): q = 2, r = 2; the next digit gives 25
    // with remainder 0, so the result is 2.5.
    U128 q = pow10u(x.exponent_) / d;
    U128 r = pow10u(x.exponent_) % d;
    if (q > limit) {
        reportOverflow(rwdOpDiv, RWDecimal(1), x, RWDCML_DIVOVER(), Traits::className);
        return NaNValue();
    }
    int places = 0;
    // Digits are added while a remainder is left, fewer than maxDigits places are used, and the
    // result still fits. Any later digits are dropped without a report.
    while (r != 0 && places < Traits::maxDigits) {
        const U128 next = q * 10 + (r * 10) / d;
        if (next > limit) break;
        q = next;
        r = (r * 10) % d;
        ++places;
    }
    return RWDecimal(fromMagnitude<M>(q, x.mantissa_.isNegative()), places);
}

template <class M>
RWDecimal<M> RWDecimal<M>::roundTo(const RWDecimal& x, int places, int method) {
    // Values that are not normal, or that already have places or fewer, come back unchanged.
    if (!x.isNormal() || x.exponent_ <= places) return x;
    if (x.mantissa_.isMarker()) return NaNValue();
    const long r = static_cast<long>(x.exponent_) - places;
    const U128 m = magnitude(x.mantissa_);
    U128 q, rest;
    bool restAboveHalf, restIsHalf;
    // Removing more than 38 places always leaves q = 0, with the whole magnitude as the rest.
    if (r > 38) {
        q = 0;
        rest = m;
        restAboveHalf = false;
        restIsHalf = false;
    } else {
        const U128 p = pow10u(static_cast<int>(r));
        q = m / p;
        rest = m - q * p;
        // half is 5 x 10^(r-1). For 1.235 (1235, 3 places) rounded to 2 places: r = 1, q = 123,
        // rest = 5 = half, so PLAIN and BANKERS (123 is odd) both give 124. For 1.225, BANKERS
        // keeps 122.
        const U128 half = p / 2;  // 5 x 10^(r-1)
        restAboveHalf = rest > half;
        restIsHalf = rest == half;
    }
    switch (method) {
        case PLAIN:
            if (restAboveHalf || restIsHalf) ++q;
            break;
        case UP:
            if (rest > 0) ++q;
            break;
        case DOWN:
            break;
        case BANKERS:
            if (restAboveHalf || (restIsHalf && (q & 1) != 0)) ++q;
            break;
        default:
            break;
    }
    M result = fromMagnitude<M>(q, x.mantissa_.isNegative());
    // Negative places round to tens, hundreds and so on, then scale back to exponent 0. 1234 with
    // places -2 gives q = 12, then 1200.
    if (places < 0) {
        result = places < -38 ? (result.isZero() ? result : M::marker()) : scaleQuiet(result, -places);
        if (result.isMarker()) {
            reportOverflow(rwdOpMul, x, nullValue(), RWDCML_MULOVER(), Traits::className);
            return NaNValue();
        }
        return RWDecimal(result, 0);
    }
    if (result.isMarker()) {
        reportOverflow(rwdOpMul, x, nullValue(), RWDCML_MULOVER(), Traits::className);
        return NaNValue();
    }
    return RWDecimal(result, places);
}

template <class M>
bool RWDecimal<M>::equal(const RWDecimal& a, const RWDecimal& b) {
    // Values that are not normal compare by state alone, so two NaN values are equal here.
    if (!a.isNormal() || !b.isNormal()) return a.state_ == b.state_;
    if (a.exponent_ == b.exponent_) return a.mantissa_ == b.mantissa_;
    if (a.exponent_ < b.exponent_) {
        // The mantissa with fewer places is scaled up. If scaling overflows, its magnitude exceeds
        // anything the other can hold, so the two cannot be equal.
        const M scaled = scaleQuiet(a.mantissa_, boundedShift(static_cast<long>(b.exponent_) - a.exponent_));
        return !scaled.isMarker() && scaled == b.mantissa_;
    }
    const M scaled = scaleQuiet(b.mantissa_, boundedShift(static_cast<long>(a.exponent_) - b.exponent_));
    return !scaled.isMarker() && scaled == a.mantissa_;
}

template <class M>
bool RWDecimal<M>::less(const RWDecimal& a, const RWDecimal& b) {
    // Whenever either operand is not normal, less returns false, so such values are neither less
    // nor greater.
    if (!a.isNormal() || !b.isNormal()) return false;
    if (a.exponent_ == b.exponent_) return a.mantissa_ < b.mantissa_;
    if (a.exponent_ < b.exponent_) {
        const M scaled = scaleQuiet(a.mantissa_, boundedShift(static_cast<long>(b.exponent_) - a.exponent_));
        if (!scaled.isMarker()) return scaled < b.mantissa_;
        // The scaled operand overflowed, so its magnitude is the larger one and its sign alone
        // decides the order.
        return a.mantissa_.isNegative();
    }
    const M scaled = scaleQuiet(b.mantissa_, boundedShift(static_cast<long>(a.exponent_) - b.exponent_));
    if (!scaled.isMarker()) return a.mantissa_ < scaled;
    return !b.mantissa_.isNegative();
}

template <class M>
double RWDecimal<M>::toDouble() const {
    // Double division, so the result carries double rounding.
    return mantissa_.toDouble() / std::pow(10.0, exponent_);
}

template <class M>
std::int64_t RWDecimal<M>::toInteger(int method) const {
    // A value that is not normal converts to 0. A normal value is rounded to an integer with the
    // given method.
    if (!isNormal()) return 0;
    const RWDecimal whole = roundTo(*this, 0, method);
    if (!whole.isNormal() || whole.mantissa_.isMarker()) return INT64_MIN;
    M m = whole.mantissa_;
    if (whole.exponent_ > 0) m = scaleQuiet(m, -whole.exponent_);
    const auto v = m.raw();
    // INT64_MIN is excluded from the accepted range, so it is returned only to mark a value that
    // cannot be converted.
    if (v > INT64_MAX || v < -INT64_MAX) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

// Explicit instantiations: the template definitions in this file are compiled only for these two
// widths.
template class RWDecimal<int64>;
template class RWDecimal<int96>;
