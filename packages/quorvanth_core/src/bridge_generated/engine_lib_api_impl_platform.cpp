/*
 * Copies Qt texts and trusted hosts into memory obtained from the engine's allocators. Texts pass
 * through UTF-8 into a byte list, and a host list is filled element by element with such texts.
 * Lengths are checked before allocation, and a null allocation raises an exception.
 */
#include "bridge_generated/engine_lib_api_impl_platform.h"

#include <QByteArray>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace quorvanth::bridge {

namespace {

// Qt sizes can exceed the engine's 32-bit lengths: 2147483647 still passes, 2147483648 throws
// instead of wrapping to a negative number.
std::int32_t listLength(qsizetype size, const char* what)
{
    if (size > std::numeric_limits<std::int32_t>::max())
        throw std::length_error(std::string(what) + " is too long for the engine");
    return static_cast<std::int32_t>(size);
}

} // namespace

wire_cst_list_prim_u_8_strict* EngineLibApiImplPlatform::cst_encode_String(const QString& text)
{
    // The temporary byte array lives until the call has returned, so the view stays valid during
    // the copy.
    return cst_encode_list_prim_u_8_strict(text.toUtf8());
}

wire_cst_list_prim_u_8_strict*
EngineLibApiImplPlatform::cst_encode_opt_String(const std::optional<QString>& text)
{
    return text ? cst_encode_String(*text) : nullptr;
}

wire_cst_list_prim_u_8_strict* EngineLibApiImplPlatform::cst_encode_list_prim_u_8_strict(QByteArrayView bytes)
{
    auto* list = m_wire.cst_new_list_prim_u_8_strict()(listLength(bytes.size(), "a text"));
    if (!list)
        throw std::runtime_error("the engine could not allocate a text");
    // An empty view may hold a null pointer, which memcpy must not receive even for zero bytes.
    if (!bytes.isEmpty())
        std::memcpy(list->ptr, bytes.data(), static_cast<std::size_t>(bytes.size()));
    return list;
}

wire_cst_list_trusted_host*
EngineLibApiImplPlatform::cst_encode_list_trusted_host(const QList<TrustedHost>& hosts)
{
    auto* list = m_wire.cst_new_list_trusted_host()(listLength(hosts.size(), "a trusted-host list"));
    if (!list)
        throw std::runtime_error("the engine could not allocate a trusted-host list");
    for (qsizetype i = 0; i < hosts.size(); ++i)
        cst_api_fill_to_wire_trusted_host(hosts[i], &list->ptr[i]);
    return list;
}

// Each text is a separate allocation, so a list of 3 hosts takes 10: the list and 9 texts.
void EngineLibApiImplPlatform::cst_api_fill_to_wire_trusted_host(const TrustedHost& host,
                                                                 wire_cst_trusted_host* element)
{
    element->host = cst_encode_String(host.host);
    element->port = cst_encode_u_16(host.port);
    element->kind = cst_encode_String(host.kind);
    element->fingerprint = cst_encode_String(host.fingerprint);
}

} // namespace quorvanth::bridge
