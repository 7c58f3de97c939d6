#pragma once

#include <pelarim/reply_codec.hpp>

#include <QString>

#include <stdexcept>

namespace quorvanth::bridge {

// The binding is in the wrong state for what was asked: not initialised yet,
// initialised twice, or built from other interface definitions than the engine.
class EngineStateError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// A symbol the binding needs is missing from the loaded engine library.
class EngineLookupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The engine ended a call abnormally; the text is the engine's own.
class EngineAbnormalEnd : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A reply the call cannot use: an error reply for an operation that declares
// no error type, or a reply of a kind this binding does not know.
class EngineReplyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A reply whose value does not have the shape the operation expects (wrong
// type, wrong record length, corrupt message).
using DecodeError = pelarim::wire::DecodeError;

// The text of every engine call made before a successful initialisation.
extern const char* const kNotInitialisedMessage;

} // namespace quorvanth::bridge
