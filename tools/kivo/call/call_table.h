// The table behind `kivo call`: one descriptor per exported function, built
// from the function's own C signature, so that the kinds and ranges of the
// arguments cannot drift from the header. A descriptor parses the command-line
// values, refuses what does not fit the parameter's type (or the narrower range
// an entry gives), calls the function, and reports its result and what it wrote
// through its pointer arguments.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::tool {

// A command line that cannot be called: the message says why (exit status 2).
struct CallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How the tool treats one parameter.
struct Param {
    enum class Role {
        Value,     // a number from the command line
        Out,       // pointer to one value that the function writes
        OutArray,  // pointer to an array the function writes
        InArray,   // pointer to an array the function reads: a comma-separated list
        OutText,   // pointer to 8-bit text the function writes
        OutWide,   // pointer to UTF-16 text the function writes
    };
    std::string name;
    Role role = Role::Value;
    bool narrowed = false;  // lo/hi narrower than the type's range
    long long lo = 0;
    long long hi = 0;
    size_t size = 1;     // elements of an array or text buffer (the maximum for sizeFrom)
    int sizeFrom = -1;   // OutArray: element count is the value of this parameter
};

inline Param value(std::string name) { return Param{std::move(name)}; }
inline Param ranged(std::string name, long long lo, long long hi) {
    Param p{std::move(name)};
    p.narrowed = true;
    p.lo = lo;
    p.hi = hi;
    return p;
}
inline Param out(std::string name) {
    Param p{std::move(name)};
    p.role = Param::Role::Out;
    return p;
}
inline Param outArray(std::string name, size_t size) {
    Param p{std::move(name)};
    p.role = Param::Role::OutArray;
    p.size = size;
    return p;
}
// An output array whose length is the value of parameter `countParam` (at most max).
inline Param outArrayOf(std::string name, int countParam, size_t max) {
    Param p = outArray(std::move(name), max);
    p.sizeFrom = countParam;
    return p;
}
inline Param inArray(std::string name, size_t max) {
    Param p{std::move(name)};
    p.role = Param::Role::InArray;
    p.size = max;
    return p;
}
inline Param outText(std::string name, size_t size) {
    Param p{std::move(name)};
    p.role = Param::Role::OutText;
    p.size = size;
    return p;
}
inline Param outWide(std::string name, size_t size) {
    Param p{std::move(name)};
    p.role = Param::Role::OutWide;
    p.size = size;
    return p;
}

// What one call gave back.
struct CallOutcome {
    bool hasResult = false;
    nlohmann::json result;                            // number, or null without a result
    std::vector<std::pair<std::string, nlohmann::json>> outputs;  // pointer arguments, in order
    std::vector<std::pair<std::string, nlohmann::json>> arguments;
};

struct Descriptor {
    std::string name;
    std::string family;     // board, digital, analog input, ... (chooses the default module)
    std::string signature;  // "IoReadByte(address: u32) -> int"
    size_t values = 0;      // command-line values it takes
    std::function<CallOutcome(const std::vector<std::string> &)> invoke;
    // Parses the values as invoke would, without calling: throws CallError.
    std::function<void(const std::vector<std::string> &)> check;
};

// Every exported function the tool can call, by name.
const std::vector<Descriptor> &callTable();
const Descriptor *findFunction(const std::string &name);

namespace detail {

template <typename T>
const char *typeName() {
    if constexpr (std::is_same_v<T, float>) return "float";
    else if constexpr (std::is_same_v<T, double>) return "double";
    else if constexpr (std::is_same_v<T, char>) return "char";
    else if constexpr (std::is_same_v<T, char16_t>) return "char16";
    else if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "i8";
        else if constexpr (sizeof(T) == 2) return "i16";
        else if constexpr (sizeof(T) == 4) return "int";
        else return "i64";
    } else {
        if constexpr (sizeof(T) == 1) return "u8";
        else if constexpr (sizeof(T) == 2) return "u16";
        else if constexpr (sizeof(T) == 4) return "u32";
        else return "u64";
    }
}

// One number from the command line as a T: integers in decimal or 0x hex,
// whole text only, inside [lo, hi]; floats as any finite or infinite decimal.
template <typename T>
T parseNumber(const std::string &text, const Param &p) {
    const std::string where = "argument '" + p.name + "'";
    if (text.empty()) throw CallError(where + " is empty");
    if constexpr (std::is_floating_point_v<T>) {
        char *end = nullptr;
        errno = 0;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != 0)
            throw CallError(where + ": '" + text + "' is not a number");
        // A decimal too large even for a double comes back as infinity with
        // ERANGE; "inf" itself is taken as it is.
        const bool overflowed = errno == ERANGE && std::isinf(v);
        if (overflowed ||
            (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())))
            throw CallError(where + ": " + text + " is out of range for " + typeName<T>());
        return static_cast<T>(v);
    } else {
        const bool negative = text[0] == '-';
        char *end = nullptr;
        errno = 0;
        long long v = 0;
        if (negative) {
            v = std::strtoll(text.c_str(), &end, 0);
        } else {
            const unsigned long long u = std::strtoull(text.c_str(), &end, 0);
            if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) errno = ERANGE;
            v = static_cast<long long>(u);
        }
        if (end == text.c_str() || *end != 0 || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
            throw CallError(where + ": '" + text + "' is not a whole number");
        long long lo = static_cast<long long>(std::numeric_limits<T>::min());
        long long hi = std::numeric_limits<T>::max() > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                           ? std::numeric_limits<long long>::max()
                           : static_cast<long long>(std::numeric_limits<T>::max());
        if (p.narrowed) {
            lo = std::max(lo, p.lo);
            hi = std::min(hi, p.hi);
        }
        if (errno == ERANGE || v < lo || v > hi)
            throw CallError(where + ": " + text + " is out of range (" + std::to_string(lo) + " to " +
                            std::to_string(hi) + ")");
        return static_cast<T>(v);
    }
}

template <typename T>
nlohmann::json toJson(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(v)) return std::to_string(v);  // JSON has no NaN or infinity
        return static_cast<double>(v);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<long long>(v);
    } else {
        return static_cast<unsigned long long>(v);
    }
}

std::string utf16ToUtf8(const char16_t *text, size_t size);
std::vector<std::string> splitList(const std::string &text);

// The storage of one argument while the call runs.
template <typename A, typename Enable = void>
struct Holder;

// Arithmetic parameters: one command-line value.
template <typename A>
struct Holder<A, std::enable_if_t<std::is_arithmetic_v<A>>> {
    A v{};
    static bool takesValue(const Param &) { return true; }
    void parse(const std::string &text, const Param &p) { v = parseNumber<A>(text, p); }
    void prepare(const Param &, long long) {}
    A arg() { return v; }
    long long number() const { return static_cast<long long>(v); }
    nlohmann::json shown() const { return toJson(v); }
    nlohmann::json written(const Param &) const { return nullptr; }
    static std::string kind(const Param &) { return typeName<A>(); }
};

// Pointer parameters.
template <typename P>
struct Holder<P *, std::enable_if_t<std::is_arithmetic_v<std::remove_const_t<P>>>> {
    using E = std::remove_const_t<P>;
    std::vector<E> buffer;
    size_t used = 0;  // elements the call may touch
    // Arrays the function reads come from the command line.
    static bool takesValue(const Param &p) { return p.role == Param::Role::InArray; }

    void parse(const std::string &text, const Param &p) {
        const std::vector<std::string> items = splitList(text);
        if (items.size() > p.size)
            throw CallError("argument '" + p.name + "': at most " + std::to_string(p.size) + " values");
        buffer.clear();
        for (const std::string &item : items) buffer.push_back(parseNumber<E>(item, p));
        used = buffer.size();
        buffer.resize(std::max<size_t>(p.size, 1));  // room up to the maximum, zeroed
    }
    // count: the value of the parameter that sizes this one, when there is one.
    void prepare(const Param &p, long long count) {
        if (takesValue(p)) return;
        size_t n = p.size;
        if (p.sizeFrom >= 0) n = count < 0 ? 0 : std::min<size_t>(static_cast<size_t>(count), p.size);
        used = p.role == Param::Role::Out ? 1 : n;
        buffer.assign(std::max<size_t>(p.size, 1), E{});
    }
    P *arg() { return buffer.data(); }
    long long number() const { return -1; }
    nlohmann::json shown() const {
        nlohmann::json list = nlohmann::json::array();
        for (size_t i = 0; i < used; ++i) list.push_back(toJson(buffer[i]));
        return list;
    }
    nlohmann::json written(const Param &p) const {
        if constexpr (std::is_const_v<P>) {
            return nullptr;
        } else {
            switch (p.role) {
            case Param::Role::OutText: {
                std::string text;
                for (size_t i = 0; i < buffer.size() && buffer[i] != 0; ++i)
                    text.push_back(static_cast<char>(buffer[i]));
                return text;
            }
            case Param::Role::OutWide:
                if constexpr (std::is_same_v<E, char16_t>)
                    return utf16ToUtf8(buffer.data(), buffer.size());
                else
                    return nullptr;
            case Param::Role::Out:
                return toJson(buffer[0]);
            default: {
                nlohmann::json list = nlohmann::json::array();
                for (size_t i = 0; i < used; ++i) list.push_back(toJson(buffer[i]));
                return list;
            }
            }
        }
    }
    static std::string kind(const Param &p) {
        if (p.role == Param::Role::OutText || p.role == Param::Role::OutWide)
            return std::string("out text[") + std::to_string(p.size) + "]";
        if (p.role == Param::Role::InArray) return std::string(typeName<E>()) + " list";
        if (p.role == Param::Role::Out) return std::string("out ") + typeName<E>();
        return std::string("out ") + typeName<E>() + "[" + std::to_string(p.size) + "]";
    }
};

template <typename... A, size_t... I>
void parseAll(std::tuple<Holder<A>...> &holders, const std::vector<Param> &params,
              const std::vector<std::string> &values, std::index_sequence<I...>) {
    size_t next = 0;
    [[maybe_unused]] auto parseOne = [&](auto &holder, const Param &p) {
        if (holder.takesValue(p)) holder.parse(values[next++], p);
    };
    (parseOne(std::get<I>(holders), params[I]), ...);
}

template <typename R, typename... A, size_t... I>
CallOutcome invoke(R (*fn)(A...), const std::vector<Param> &params,
                   const std::vector<std::string> &values, std::index_sequence<I...>) {
    std::tuple<Holder<A>...> holders;
    parseAll<A...>(holders, params, values, std::index_sequence<I...>{});
    // Buffers, sized after the values that size them are known.
    [[maybe_unused]] auto valueOf = [&](int index) -> long long {
        long long v = -1;
        size_t i = 0;
        [[maybe_unused]] auto pick = [&](const auto &holder) {
            if (static_cast<int>(i) == index) v = holder.number();
            ++i;
        };
        (pick(std::get<I>(holders)), ...);
        return v;
    };
    (std::get<I>(holders).prepare(params[I], valueOf(params[I].sizeFrom)), ...);

    CallOutcome outcome;
    [[maybe_unused]] auto note = [&](const auto &holder, const Param &p) {
        using H = std::remove_reference_t<decltype(holder)>;
        if (H::takesValue(p)) outcome.arguments.emplace_back(p.name, holder.shown());
    };
    (note(std::get<I>(holders), params[I]), ...);
    if constexpr (std::is_void_v<R>) {
        fn(std::get<I>(holders).arg()...);
    } else {
        outcome.hasResult = true;
        outcome.result = toJson(fn(std::get<I>(holders).arg()...));
    }
    [[maybe_unused]] auto collect = [&](const auto &holder, const Param &p) {
        nlohmann::json w = holder.written(p);
        if (!w.is_null()) outcome.outputs.emplace_back(p.name, std::move(w));
    };
    (collect(std::get<I>(holders), params[I]), ...);
    return outcome;
}

// Untyped buffers (void pointers) are bytes.
template <>
struct Holder<void *> : Holder<uint8_t *> {
    void *arg() { return buffer.data(); }
};
template <>
struct Holder<const void *> : Holder<const uint8_t *> {
    const void *arg() { return buffer.data(); }
};

}  // namespace detail

// The descriptor of fn. params names each parameter (and its role and range);
// a missing name gets "arg<n>".
template <typename R, typename... A>
Descriptor describe(std::string name, std::string family, R (*fn)(A...), std::vector<Param> params) {
    static_assert(((std::is_arithmetic_v<A> || std::is_pointer_v<A>) && ...),
                  "kivo call passes numbers and buffers only");
    while (params.size() < sizeof...(A)) params.push_back(value("arg" + std::to_string(params.size())));
    if (params.size() > sizeof...(A)) throw std::logic_error(name + ": more names than parameters");
    Descriptor d;
    d.name = name;
    d.family = std::move(family);
    // Pointer parameters without a role are single outputs.
    {
        size_t i = 0;
        [[maybe_unused]] auto fix = [&](bool isPointer, bool isConst) {
            if (isPointer && params[i].role == Param::Role::Value)
                params[i].role = isConst ? Param::Role::InArray : Param::Role::Out;
            ++i;
        };
        (fix(std::is_pointer_v<A>, std::is_const_v<std::remove_pointer_t<A>>), ...);
    }
    {
        size_t i = 0;
        [[maybe_unused]] auto count = [&](bool takes) {
            d.values += takes ? 1 : 0;
            ++i;
        };
        (count(detail::Holder<A>::takesValue(params[i])), ...);
    }
    std::string signature = name + "(";
    {
        size_t i = 0;
        [[maybe_unused]] auto add = [&](std::string kind) {
            if (i > 0) signature += ", ";
            signature += params[i].name + ": " + kind;
            if (params[i].narrowed)
                signature += " " + std::to_string(params[i].lo) + ".." + std::to_string(params[i].hi);
            ++i;
        };
        (add(detail::Holder<A>::kind(params[i])), ...);
    }
    signature += ")";
    if constexpr (!std::is_void_v<R>) signature += std::string(" -> ") + detail::typeName<R>();
    d.signature = signature;
    auto countOk = [name, count = d.values](const std::vector<std::string> &values) {
        if (values.size() != count)
            throw CallError(name + " takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                            ", " + std::to_string(values.size()) + " given");
    };
    d.invoke = [fn, params, countOk](const std::vector<std::string> &values) {
        countOk(values);
        return detail::invoke(fn, params, values, std::index_sequence_for<A...>{});
    };
    d.check = [params, countOk](const std::vector<std::string> &values) {
        countOk(values);
        std::tuple<detail::Holder<A>...> holders;
        detail::parseAll<A...>(holders, params, values, std::index_sequence_for<A...>{});
    };
    return d;
}

}  // namespace kivo::tool
