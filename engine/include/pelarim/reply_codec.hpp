// The reply codec shared by the engine and its binding (header-only, C++17).
//
// A reply message is:  [format version u8 = kFormatVersion] [reply kind u8] [value]
// A value is one tag byte followed by its body (little-endian):
//   0 null | 1 false | 2 true | 3 int: 8 bytes, signed 64-bit
//   4 text: u32 byte count + UTF-8 bytes | 5 list: u32 item count + items
// Records travel as lists of their fields in a fixed order; an unsigned 64-bit
// count travels as an int whose bits are read as unsigned.
#ifndef PELARIM_REPLY_CODEC_HPP
#define PELARIM_REPLY_CODEC_HPP

#include <pelarim/pelarim.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelarim::wire {

inline constexpr std::uint8_t kFormatVersion = 1;

enum class ReplyKind : std::uint8_t { Success = 0, Error = 1, AbnormalEnd = 2 };

enum class Tag : std::uint8_t { Null = 0, False = 1, True = 2, Int = 3, Text = 4, List = 5 };

// Raised by every decoding step; the text says what was wrong.
class DecodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Value {
public:
  enum class Type : std::uint8_t { Null, Bool, Int, Text, List };

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b) { Value v; v.m_type = Type::Bool; v.m_int = b ? 1 : 0; return v; }
  static Value integer(std::int64_t i) { Value v; v.m_type = Type::Int; v.m_int = i; return v; }
  static Value u64(std::uint64_t u) { return integer(static_cast<std::int64_t>(u)); }
  static Value text(std::string s) { Value v; v.m_type = Type::Text; v.m_text = std::move(s); return v; }
  static Value list(std::vector<Value> items) { Value v; v.m_type = Type::List; v.m_list = std::move(items); return v; }
  static Value optText(const std::optional<std::string>& s) { return s ? text(*s) : null(); }
  static Value optInt(const std::optional<std::int64_t>& i) { return i ? integer(*i) : null(); }
  static Value optU64(const std::optional<std::uint64_t>& u) { return u ? u64(*u) : null(); }

  Type type() const { return m_type; }
  bool isNull() const { return m_type == Type::Null; }

  bool asBool() const { expect(Type::Bool); return m_int != 0; }
  std::int64_t asInt() const { expect(Type::Int); return m_int; }
  std::uint64_t asU64() const { expect(Type::Int); return static_cast<std::uint64_t>(m_int); }
  const std::string& asText() const { expect(Type::Text); return m_text; }
  const std::vector<Value>& asList() const { expect(Type::List); return m_list; }
  std::optional<std::string> asOptText() const { if (isNull()) return std::nullopt; return asText(); }
  std::optional<std::int64_t> asOptInt() const { if (isNull()) return std::nullopt; return asInt(); }
  std::optional<std::uint64_t> asOptU64() const { if (isNull()) return std::nullopt; return asU64(); }

  static const char* typeName(Type t) {
    switch (t) {
      case Type::Null: return "null";
      case Type::Bool: return "bool";
      case Type::Int: return "int";
      case Type::Text: return "text";
      case Type::List: return "list";
    }
    return "?";
  }

  friend bool operator==(const Value& a, const Value& b) {
    return a.m_type == b.m_type && a.m_int == b.m_int && a.m_text == b.m_text && a.m_list == b.m_list;
  }
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

private:
  void expect(Type t) const {
    if (m_type != t) {
      throw DecodeError(std::string("type error: expected ") + typeName(t) + ", found " + typeName(m_type));
    }
  }

  Type m_type = Type::Null;
  std::int64_t m_int = 0;
  std::string m_text;
  std::vector<Value> m_list;
};

// The fields of a record, checked for count: the binding's record decoders
// start here.
inline const std::vector<Value>& expectRecord(const Value& v, std::size_t fieldCount) {
  const auto& items = v.asList();
  if (items.size() != fieldCount) {
    throw DecodeError("unexpected arr length: expect " + std::to_string(fieldCount) + " but see " +
                      std::to_string(items.size()));
  }
  return items;
}

// Streaming writer, so the engine can encode a large listing without building
// a Value tree first.
class Writer {
public:
  explicit Writer(ReplyKind kind) {
    m_out.push_back(kFormatVersion);
    m_out.push_back(static_cast<std::uint8_t>(kind));
  }
  Writer& null() { m_out.push_back(static_cast<std::uint8_t>(Tag::Null)); return *this; }
  Writer& boolean(bool b) { m_out.push_back(static_cast<std::uint8_t>(b ? Tag::True : Tag::False)); return *this; }
  Writer& integer(std::int64_t i) {
    m_out.push_back(static_cast<std::uint8_t>(Tag::Int));
    putLe(static_cast<std::uint64_t>(i), 8);
    return *this;
  }
  Writer& u64(std::uint64_t u) { return integer(static_cast<std::int64_t>(u)); }
  Writer& text(std::string_view s) {
    if (s.size() > 0xFFFFFFFFu) throw std::length_error("text too long for a reply");
    m_out.push_back(static_cast<std::uint8_t>(Tag::Text));
    putLe(s.size(), 4);
    append(s.data(), s.size());
    return *this;
  }
  // Starts a list of count items; the caller writes exactly count values next.
  Writer& beginList(std::size_t count) {
    if (count > 0xFFFFFFFFu) throw std::length_error("list too long for a reply");
    m_out.push_back(static_cast<std::uint8_t>(Tag::List));
    putLe(count, 4);
    return *this;
  }
  Writer& optText(const std::optional<std::string>& s) { return s ? text(*s) : null(); }
  Writer& optInt(const std::optional<std::int64_t>& i) { return i ? integer(*i) : null(); }
  Writer& value(const Value& v) {
    switch (v.type()) {
      case Value::Type::Null: return null();
      case Value::Type::Bool: return boolean(v.asBool());
      case Value::Type::Int: return integer(v.asInt());
      case Value::Type::Text: return text(v.asText());
      case Value::Type::List:
        beginList(v.asList().size());
        for (const auto& item : v.asList()) value(item);
        return *this;
    }
    return *this;
  }
  // Room for n more bytes, so a large reply is not copied as it grows.
  Writer& reserve(std::size_t n) {
    m_out.reserve(m_out.size() + n);
    return *this;
  }
  std::vector<std::uint8_t>& bytes() { return m_out; }
  std::vector<std::uint8_t> take() { return std::move(m_out); }

private:
  void putLe(std::uint64_t v, int width) {
    std::uint8_t bytes[8];
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    append(bytes, static_cast<std::size_t>(width));
  }
  // Half the time of vector::insert for the short pieces a listing is made of.
  void append(const void* data, std::size_t n) {
    if (n == 0) return;
    const std::size_t at = m_out.size();
    m_out.resize(at + n);
    std::memcpy(m_out.data() + at, data, n);
  }
  std::vector<std::uint8_t> m_out;
};

inline std::vector<std::uint8_t> encodeReply(ReplyKind kind, const Value& value) {
  Writer w(kind);
  w.value(value);
  return w.take();
}
inline std::vector<std::uint8_t> encodeSuccess(const Value& value) { return encodeReply(ReplyKind::Success, value); }
// The ApiError payload: [code, message, details|null, transferred|null].
// details is only ever a trust challenge's JSON; transferred is the count of
// bytes safely at a tracked transfer's destination when it failed. Decoders
// take a payload of the first three elements alone as transferred absent.
inline std::vector<std::uint8_t> encodeError(std::string_view code, std::string_view message,
                                             const std::optional<std::string>& details,
                                             std::optional<std::uint64_t> transferred = std::nullopt) {
  Writer w(ReplyKind::Error);
  w.beginList(4).text(code).text(message).optText(details);
  if (transferred) w.u64(*transferred);
  else w.null();
  return w.take();
}
inline std::vector<std::uint8_t> encodeAbnormalEnd(std::string_view text) {
  Writer w(ReplyKind::AbnormalEnd);
  w.text(text);
  return w.take();
}

// A decoded reply. kind is kept raw: a kind this codec does not know is the
// caller's to report, naming it.
struct Reply {
  std::uint8_t kind = 0;
  Value value;
  bool isKnownKind() const { return kind <= static_cast<std::uint8_t>(ReplyKind::AbnormalEnd); }
  ReplyKind replyKind() const { return static_cast<ReplyKind>(kind); }
};

namespace detail {
class Reader {
public:
  Reader(const std::uint8_t* data, std::size_t len) : m_data(data), m_len(len) {}
  std::uint8_t byte() {
    need(1);
    return m_data[m_pos++];
  }
  std::uint64_t le(int width) {
    need(static_cast<std::size_t>(width));
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += static_cast<std::size_t>(width);
    return v;
  }
  Value value(int depth) {
    if (depth > kMaxDepth) throw DecodeError("reply nests too deeply");
    const std::uint8_t tag = byte();
    switch (static_cast<Tag>(tag)) {
      case Tag::Null: return Value::null();
      case Tag::False: return Value::boolean(false);
      case Tag::True: return Value::boolean(true);
      case Tag::Int: return Value::integer(static_cast<std::int64_t>(le(8)));
      case Tag::Text: {
        const std::size_t n = static_cast<std::size_t>(le(4));
        need(n);
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return Value::text(std::move(s));
      }
      case Tag::List: {
        const std::size_t n = static_cast<std::size_t>(le(4));
        // Every item takes at least one byte: a count beyond the rest is corrupt.
        if (n > m_len - m_pos) throw DecodeError("reply list count exceeds its data");
        std::vector<Value> items;
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(value(depth + 1));
        return Value::list(std::move(items));
      }
    }
    throw DecodeError("unknown value tag " + std::to_string(tag));
  }
  bool atEnd() const { return m_pos == m_len; }

  // Reading a value in place, for a large payload that need not become a
  // Value tree first; each step fails as decoding the tree would.
  // A list's item count, checked against the data left.
  std::size_t list() {
    expect(Tag::List);
    const std::size_t n = static_cast<std::size_t>(le(4));
    if (n > m_len - m_pos) throw DecodeError("reply list count exceeds its data");
    return n;
  }
  // A record's list of exactly fieldCount items.
  void record(std::size_t fieldCount) {
    const std::size_t n = list();
    if (n != fieldCount) {
      throw DecodeError("unexpected arr length: expect " + std::to_string(fieldCount) + " but see " +
                        std::to_string(n));
    }
  }
  // Valid until the message is freed.
  std::string_view text() {
    expect(Tag::Text);
    const std::size_t n = static_cast<std::size_t>(le(4));
    need(n);
    std::string_view s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
  }
  bool boolean() {
    const std::uint8_t tag = peek();
    if (tag != static_cast<std::uint8_t>(Tag::False) && tag != static_cast<std::uint8_t>(Tag::True)) {
      typeError(Value::Type::Bool, tag);
    }
    ++m_pos;
    return tag == static_cast<std::uint8_t>(Tag::True);
  }
  std::int64_t integer() {
    expect(Tag::Int);
    return static_cast<std::int64_t>(le(8));
  }
  std::optional<std::int64_t> optInteger() {
    if (peek() == static_cast<std::uint8_t>(Tag::Null)) {
      ++m_pos;
      return std::nullopt;
    }
    return integer();
  }

private:
  static constexpr int kMaxDepth = 16;
  std::uint8_t peek() const {
    need(1);
    return m_data[m_pos];
  }
  void expect(Tag tag) {
    const std::uint8_t found = peek();
    if (found != static_cast<std::uint8_t>(tag)) {
      typeError(tag == Tag::List ? Value::Type::List : tag == Tag::Text ? Value::Type::Text : Value::Type::Int, found);
    }
    ++m_pos;
  }
  [[noreturn]] static void typeError(Value::Type wanted, std::uint8_t found) {
    const char* name = nullptr;
    switch (static_cast<Tag>(found)) {
      case Tag::Null: name = Value::typeName(Value::Type::Null); break;
      case Tag::False:
      case Tag::True: name = Value::typeName(Value::Type::Bool); break;
      case Tag::Int: name = Value::typeName(Value::Type::Int); break;
      case Tag::Text: name = Value::typeName(Value::Type::Text); break;
      case Tag::List: name = Value::typeName(Value::Type::List); break;
    }
    if (name == nullptr) throw DecodeError("unknown value tag " + std::to_string(found));
    throw DecodeError(std::string("type error: expected ") + Value::typeName(wanted) + ", found " + name);
  }
  void need(std::size_t n) const {
    if (n > m_len - m_pos) throw DecodeError("reply truncated");
  }
  const std::uint8_t* m_data;
  std::size_t m_len;
  std::size_t m_pos = 0;
};
}  // namespace detail

// Reads a payload in place (see Reader::list and the steps after it).
using PayloadReader = detail::Reader;

// The payload of a success reply, not yet decoded; absent for any other
// reply, which decodeReply reports.
inline std::optional<PayloadReader> successPayload(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr || len < 2 || data[0] != kFormatVersion ||
      data[1] != static_cast<std::uint8_t>(ReplyKind::Success)) {
    return std::nullopt;
  }
  return PayloadReader(data + 2, len - 2);
}

inline Reply decodeReply(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr && len != 0) throw DecodeError("reply has no data");
  detail::Reader r(data, len);
  const std::uint8_t version = r.byte();
  if (version != kFormatVersion) {
    throw DecodeError("reply format " + std::to_string(version) + " is not " + std::to_string(kFormatVersion));
  }
  Reply reply;
  reply.kind = r.byte();
  reply.value = r.value(0);
  if (!r.atEnd()) throw DecodeError("reply has trailing bytes");
  return reply;
}

// ------------------------------------------------- build-consistency value --

#define PELARIM_STRINGIFY_(...) #__VA_ARGS__
#define PELARIM_STRINGIFY(...) PELARIM_STRINGIFY_(__VA_ARGS__)
#define PELARIM_SCHEMA_3(name, ret, params) name ret params;
#define PELARIM_SCHEMA_2(name, params) name params;

namespace detail {
// Every declaration of pelarim.h, as text: any change to a signature changes
// the value below on both sides.
inline constexpr char kSchema[] =
    PELARIM_STRINGIFY(QVLINK_RUNTIME_ENTRY_POINTS(PELARIM_SCHEMA_3))
    "|" PELARIM_STRINGIFY(QVLINK_ALLOCATORS(PELARIM_SCHEMA_3))
    "|" PELARIM_STRINGIFY(QVLINK_ASYNC_OPERATIONS(PELARIM_SCHEMA_2))
    "|" PELARIM_STRINGIFY(QVLINK_SYNC_OPERATIONS(PELARIM_SCHEMA_2));

// FNV-1a over the schema without white space (compilers may space macro
// expansions differently), then the codec version and the wire layout.
constexpr std::uint32_t contentHash() {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::uint32_t byte) {
    h ^= byte & 0xFFu;
    h *= 16777619u;
  };
  for (char c : kSchema) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\0') continue;
    mix(static_cast<unsigned char>(c));
  }
  const std::uint32_t layout[] = {
      kFormatVersion,
      static_cast<std::uint32_t>(sizeof(wire_cst_list_prim_u_8_strict)),
      static_cast<std::uint32_t>(offsetof(wire_cst_list_prim_u_8_strict, len)),
      static_cast<std::uint32_t>(sizeof(wire_cst_trusted_host)),
      static_cast<std::uint32_t>(offsetof(wire_cst_trusted_host, port)),
      static_cast<std::uint32_t>(offsetof(wire_cst_trusted_host, kind)),
      static_cast<std::uint32_t>(offsetof(wire_cst_trusted_host, fingerprint)),
      static_cast<std::uint32_t>(sizeof(wire_cst_list_trusted_host)),
      static_cast<std::uint32_t>(sizeof(qvlink_sync_reply)),
  };
  for (std::uint32_t v : layout) {
    for (int i = 0; i < 4; ++i) mix(v >> (8 * i));
  }
  return h;
}
}  // namespace detail

// Compiled into both sides; the binding compares it with
// qvlink_quorvanth_core_content_hash() before anything else.
inline constexpr std::int32_t kContentHash = static_cast<std::int32_t>(detail::contentHash());

}  // namespace pelarim::wire

#endif  // PELARIM_REPLY_CODEC_HPP
