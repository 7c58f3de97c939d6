// libFuzzer target: the reply codec the binding decodes every engine answer
// with. A message either fails with DecodeError or decodes to a value that
// encodes back to the very same bytes; record checks fail only with
// DecodeError.
#include <pelarim/reply_codec.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace wire = pelarim::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wire::Reply reply;
    try {
        reply = wire::decodeReply(data, size);
    } catch (const wire::DecodeError&) {
        return 0;
    }
    wire::Writer writer(static_cast<wire::ReplyKind>(reply.kind));
    writer.value(reply.value);
    const auto& again = writer.bytes();
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        std::abort();
    if (reply.value.type() == wire::Value::Type::List) {
        const size_t length = reply.value.asList().size();
        for (size_t fields : {size_t{2}, size_t{3}, size_t{5}, size_t{6}}) {
            try {
                wire::expectRecord(reply.value, fields);
                if (fields != length)
                    std::abort(); // a record of another length passed
            } catch (const wire::DecodeError&) {
                if (fields == length)
                    std::abort();
            }
        }
    }
    return 0;
}
