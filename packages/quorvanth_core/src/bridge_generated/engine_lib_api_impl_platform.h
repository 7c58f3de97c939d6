#pragma once

#include "bridge_generated/engine_lib_wire.h"
#include "bridge_generated/records.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace quorvanth::bridge {

// Turns arguments into the engine's native forms. Texts and trusted-host lists
// are allocated by the engine's own allocators and belong to the engine once
// they are passed in a call; nothing here keeps or frees them.
class EngineLibApiImplPlatform
{
protected:
    explicit EngineLibApiImplPlatform(EngineLibWire wire) : m_wire(std::move(wire)) {}

    // UTF-8 bytes without terminator; an empty text is a list of length 0.
    wire_cst_list_prim_u_8_strict* cst_encode_String(const QString& text);
    // Null for an absent text.
    wire_cst_list_prim_u_8_strict* cst_encode_opt_String(const std::optional<QString>& text);
    wire_cst_list_prim_u_8_strict* cst_encode_list_prim_u_8_strict(QByteArrayView bytes);
    wire_cst_list_trusted_host* cst_encode_list_trusted_host(const QList<TrustedHost>& hosts);
    void cst_api_fill_to_wire_trusted_host(const TrustedHost& host, wire_cst_trusted_host* element);

    static std::uint64_t cst_encode_u_64(quint64 value) { return value; }
    // The low 16 bits: callers keep ports between 1 and 65535.
    static std::uint16_t cst_encode_u_16(int value) { return static_cast<std::uint16_t>(value); }
    static std::uint32_t cst_encode_u_32(qint64 value) { return static_cast<std::uint32_t>(value); }

    EngineLibWire m_wire;
};

} // namespace quorvanth::bridge
