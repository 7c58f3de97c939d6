/*
 * libpelarim: the C ABI of the transfer engine.
 *
 * This header is the whole contract between the engine and its binding:
 * the wire structures that carry arguments into the engine, the exported
 * operation and allocator symbols, and the runtime entry points. Replies are
 * encoded with <pelarim/reply_codec.hpp>; see README.md in this folder.
 *
 * Every symbol is declared once, through the X-macro lists below, so that the
 * declarations, the function-pointer typedefs used by a dlsym() binding and the
 * build-consistency value (reply_codec.hpp) all come from one text.
 *
 * Ownership: every list passed to an entry point was made by one of the two
 * allocators and belongs to the engine from the moment of the call; the caller
 * never frees or reads it again. A null text pointer is an absent optional.
 *
 * Remote names and paths: servers name files with bytes, which need not be
 * UTF-8 (old servers often use Latin-1). Every remote name or path the engine
 * answers with (listing names and paths, the current directory, paths quoted
 * in messages) is valid UTF-8 in a reversible form: valid UTF-8 stays as it
 * is, and each other byte b (0x80-0xFF) becomes the private-use character
 * U+EF00 + b (so Latin-1 "caf\xE9" reads "caf" U+EFE9). A character of
 * U+EF80-U+EFFF that a server's name really holds is written the same way, as
 * the three characters of its three bytes. Every remote path the engine
 * receives is read back the same way: each character of U+EF80-U+EFFF is
 * the byte it stands for, everything else is its UTF-8 bytes. So a listed
 * path given back unchanged, or joined with further names, reaches exactly
 * the file the server listed; the rest of a name stays readable. Local paths
 * and commands are taken as they are.
 */
#ifndef PELARIM_PELARIM_H
#define PELARIM_PELARIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PELARIM_BUILDING_ENGINE)
#define QVLINK_EXPORT __attribute__((visibility("default")))
#else
#define QVLINK_EXPORT
#endif

/* ---------------------------------------------------------------- wire ---- */

/* A byte list: UTF-8 text without terminator (an empty text has len 0 and a
 * non-null list). 16 bytes. */
typedef struct wire_cst_list_prim_u_8_strict
{
    uint8_t* ptr;
    int32_t len;
} wire_cst_list_prim_u_8_strict;

/* One accepted server identity. 32 bytes. kind is "ssh" or "tls". */
typedef struct wire_cst_trusted_host
{
    wire_cst_list_prim_u_8_strict* host;
    uint16_t port;
    wire_cst_list_prim_u_8_strict* kind;
    wire_cst_list_prim_u_8_strict* fingerprint;
} wire_cst_trusted_host;

/* A list of identities, elements back to back. 16 bytes. */
typedef struct wire_cst_list_trusted_host
{
    wire_cst_trusted_host* ptr;
    int32_t len;
} wire_cst_list_trusted_host;

/* The reply of a synchronous operation: one encoded reply message (see
 * reply_codec.hpp). Owned by the engine until passed to
 * qvlink_quorvanth_core_release_sync_reply. 16 bytes. */
typedef struct qvlink_sync_reply
{
    uint8_t* ptr;
    int32_t len;
} qvlink_sync_reply;

#ifdef __cplusplus
#define QVLINK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QVLINK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

QVLINK_STATIC_ASSERT(sizeof(void*) == 8, "the wire layout assumes 64-bit pointers");
QVLINK_STATIC_ASSERT(sizeof(wire_cst_list_prim_u_8_strict) == 16, "byte list is 16 bytes");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_list_prim_u_8_strict, ptr) == 0, "byte list ptr at 0");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_list_prim_u_8_strict, len) == 8, "byte list len at 8");
QVLINK_STATIC_ASSERT(sizeof(wire_cst_trusted_host) == 32, "trusted host is 32 bytes");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_trusted_host, host) == 0, "host at 0");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_trusted_host, port) == 8, "port at 8");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_trusted_host, kind) == 16, "kind at 16");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_trusted_host, fingerprint) == 24, "fingerprint at 24");
QVLINK_STATIC_ASSERT(sizeof(wire_cst_list_trusted_host) == 16, "host list is 16 bytes");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_list_trusted_host, ptr) == 0, "host list ptr at 0");
QVLINK_STATIC_ASSERT(offsetof(wire_cst_list_trusted_host, len) == 8, "host list len at 8");
QVLINK_STATIC_ASSERT(sizeof(qvlink_sync_reply) == 16, "sync reply is 16 bytes");

/* ------------------------------------------------------------ runtime ---- */

/* Posts one encoded reply message to a reply port. Called from engine threads,
 * possibly several at once. The host copies the bytes before returning; the
 * engine frees them afterwards. Returns non-zero when the port took it. */
typedef int32_t (*qvlink_post_fn)(int64_t port, const uint8_t* data, intptr_t len);

/* Receives the engine's log lines (level 0 debug, 1 info, 2 warning, 3 error;
 * UTF-8 without terminator). Called from engine threads. Never carries a
 * secret. */
typedef void (*qvlink_log_fn)(int32_t level, const uint8_t* message, intptr_t len);

/* Stops the engine at process end: cancels running work, closes pooled
 * connections and drops every later reply. Safe to call more than once. */
typedef void (*qvlink_shutdown_fn)(void);

#define QVLINK_SYMBOL_PREFIX "qvlink_quorvanth_core_"
#define QVLINK_OPERATION_SYMBOL(name) "qvlink_quorvanth_core_wire__api__" #name

/*
 * Runtime entry points: X(name, return type, parameter list).
 *  content_hash        the build-consistency value; must equal
 *                      pelarim::wire::kContentHash of the binding.
 *  store_post_fn       registers the host's post function (replaces any
 *                      earlier one); replies go nowhere until it is set.
 *  store_log_fn        registers a log sink (null: warnings and errors go to
 *                      stderr).
 *  init_messaging      starts the engine's workers; returns 0 on success.
 *                      Idempotent; operations also start them on first use.
 *  release_sync_reply  frees the reply of a synchronous operation.
 *  new_shutdown_callback  returns the function the host calls at process end.
 */
#define QVLINK_RUNTIME_ENTRY_POINTS(X)                                                                       \
    X(content_hash, int32_t, (void))                                                                         \
    X(store_post_fn, void, (qvlink_post_fn post))                                                            \
    X(store_log_fn, void, (qvlink_log_fn log))                                                               \
    X(init_messaging, int32_t, (void))                                                                       \
    X(release_sync_reply, void, (qvlink_sync_reply * reply))                                                 \
    X(new_shutdown_callback, qvlink_shutdown_fn, (void))

/*
 * Allocators: X(name, return type, parameter list). A negative count returns
 * null. The storage is zeroed; the caller fills it and hands the list over.
 *  cst_new_list_prim_u_8_strict(len)   a byte list of len bytes.
 *  cst_new_list_trusted_host(len)      len zeroed trusted-host elements.
 */
#define QVLINK_ALLOCATORS(X)                                                                                 \
    X(cst_new_list_prim_u_8_strict, wire_cst_list_prim_u_8_strict*, (int32_t len))                           \
    X(cst_new_list_trusted_host, wire_cst_list_trusted_host*, (int32_t len))

/*
 * Asynchronous operations: X(name, parameter list). Each returns at once and
 * later posts exactly one reply to port_ (kind success, error with an
 * ApiError, or abnormal end with a text). The success value of each, in the
 * positional encoding of reply_codec.hpp:
 *  test_connection, test_connection_with_key
 *                      [success bool, message text, latencyMs int|null,
 *                       code text|null, details text|null]; never an error.
 *                      A failure carries its error code; only a trust
 *                      challenge carries details.
 *  get_current_directory          text
 *  list_directory                 list of [name, path, isDirectory bool,
 *                                 size int(u64), modified int|null (s since
 *                                 epoch), permissions int|null (mode & 07777)]
 *  create_directory, delete_file, delete_directory, rename_item   null
 *  upload_file, download_file, upload_file_tracked, download_file_tracked
 *                      int(u64): destination size from byte 0
 *  download_file_tracked writes local_path (the partial file the app created)
 *                      in place, only ever as a contiguous prefix of the
 *                      remote file, and never renames it. It ends at the size
 *                      the server states when this attempt opens the file (a
 *                      file growing meanwhile is taken at that size; one that
 *                      ends short fails with TRUNCATED). With resume_offset > 0
 *                      it continues from min(resume_offset, local size, remote
 *                      size) only when the remote file is unchanged: the size
 *                      and time recorded on the partial file (extended
 *                      attribute "user.pelarim.source", where the file system
 *                      keeps it) and the last min(64 KiB, prefix) bytes must
 *                      match; otherwise it starts again at 0.
 *  upload_file_tracked writes "<dir>/<name>.<transfer_id>.part" beside the
 *                      target "<dir>/<name>" (name: the target's base name; a
 *                      link is followed to its target first), created or
 *                      truncated for resume_offset 0, else continued from
 *                      min(resume_offset, its size, the source size). Once
 *                      every byte is acknowledged it takes the replaced
 *                      file's permission bits and is renamed over the target;
 *                      a failure leaves the target as it was and the
 *                      temporary file for a resume. transfer_id must be 1 to
 *                      64 characters of A-Z a-z 0-9 _ - (else
 *                      INVALID_ARGUMENT). A directory that takes no new file
 *                      gets the target written in place.
 *  get_remote_file_size           int(u64) | null when there is no such file
 *  extract_archive                [success bool, message text, info text]
 *  execute_ssh_command            [exitCode int, stdout text, stderr text]
 *  execute_ssh_command_cancellable  the same; registered under command_id
 *                      while it runs. cancel_ssh_command of that id sends
 *                      SIGTERM to the command's process group on the server
 *                      (OpenSSH "signal" request), closes its channel and
 *                      answers CANCELLED. The session stays pooled.
 *  load_trusted_hosts             int (identities loaded); never an error
 *  trust_host, forget_trusted_host                              null
 *  clear_trusted_hosts            null; never an error
 * Error payload: [code text, message text, details text|null,
 * transferred int(u64)|null]. details is only a trust challenge's JSON.
 * transferred, in every error of upload_file_tracked and
 * download_file_tracked (CANCELLED included, trust challenges not), counts
 * the bytes safely at the destination: the local prefix on disk, or the
 * acknowledged prefix of the upload's temporary file. Engines before it sent
 * three elements; read those as transferred absent.
 * Codes a wait cannot change: DISK_FULL (no room at the destination: local
 * ENOSPC/EDQUOT, a server that says so, FTP 452/552), PERMISSION_DENIED,
 * NOT_FOUND, INVALID_ARGUMENT; codes a wait may change: CONNECTION_FAILED,
 * TIMEOUT. The full list is in README.md.
 */
#define QVLINK_ASYNC_OPERATIONS(X)                                                                           \
    X(test_connection, (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                  \
                        wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,  \
                        wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * key_path,  \
                        wire_cst_list_prim_u_8_strict * key_passphrase))                                     \
    X(test_connection_with_key,                                                                              \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * username, wire_cst_list_prim_u_8_strict * key_path,                   \
       wire_cst_list_prim_u_8_strict * passphrase))                                                          \
    X(get_current_directory,                                                                                 \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * key_path,                   \
       wire_cst_list_prim_u_8_strict * key_passphrase))                                                      \
    X(list_directory,                                                                                        \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * path,                       \
       wire_cst_list_prim_u_8_strict * key_path, wire_cst_list_prim_u_8_strict * key_passphrase))            \
    X(create_directory,                                                                                      \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * path,                       \
       wire_cst_list_prim_u_8_strict * key_path, wire_cst_list_prim_u_8_strict * key_passphrase))            \
    X(delete_file,                                                                                           \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * path,                       \
       wire_cst_list_prim_u_8_strict * key_path, wire_cst_list_prim_u_8_strict * key_passphrase))            \
    X(delete_directory,                                                                                      \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * path,                       \
       wire_cst_list_prim_u_8_strict * key_path, wire_cst_list_prim_u_8_strict * key_passphrase))            \
    X(rename_item, (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                      \
                    wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,      \
                    wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * old_path,      \
                    wire_cst_list_prim_u_8_strict * new_path, wire_cst_list_prim_u_8_strict * key_path,      \
                    wire_cst_list_prim_u_8_strict * key_passphrase))                                         \
    X(upload_file, (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                      \
                    wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,      \
                    wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * local_path,    \
                    wire_cst_list_prim_u_8_strict * remote_path, wire_cst_list_prim_u_8_strict * key_path,   \
                    wire_cst_list_prim_u_8_strict * key_passphrase))                                         \
    X(download_file, (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                    \
                      wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,    \
                      wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * remote_path, \
                      wire_cst_list_prim_u_8_strict * local_path, wire_cst_list_prim_u_8_strict * key_path,  \
                      wire_cst_list_prim_u_8_strict * key_passphrase))                                       \
    X(upload_file_tracked,                                                                                   \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * local_path,                 \
       wire_cst_list_prim_u_8_strict * remote_path, wire_cst_list_prim_u_8_strict * key_path,                \
       wire_cst_list_prim_u_8_strict * key_passphrase, uint64_t resume_offset,                               \
       wire_cst_list_prim_u_8_strict * transfer_id))                                                         \
    X(download_file_tracked,                                                                                 \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * remote_path,                \
       wire_cst_list_prim_u_8_strict * local_path, wire_cst_list_prim_u_8_strict * key_path,                 \
       wire_cst_list_prim_u_8_strict * key_passphrase, uint64_t resume_offset,                               \
       wire_cst_list_prim_u_8_strict * transfer_id))                                                         \
    X(get_remote_file_size,                                                                                  \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * remote_path,                \
       wire_cst_list_prim_u_8_strict * key_path, wire_cst_list_prim_u_8_strict * key_passphrase))            \
    X(extract_archive,                                                                                       \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * protocol, wire_cst_list_prim_u_8_strict * username,                   \
       wire_cst_list_prim_u_8_strict * password, wire_cst_list_prim_u_8_strict * archive_path,               \
       wire_cst_list_prim_u_8_strict * destination, wire_cst_list_prim_u_8_strict * key_path,                \
       wire_cst_list_prim_u_8_strict * key_passphrase))                                                      \
    X(execute_ssh_command,                                                                                   \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * username, wire_cst_list_prim_u_8_strict * password,                   \
       wire_cst_list_prim_u_8_strict * command, wire_cst_list_prim_u_8_strict * key_path,                    \
       wire_cst_list_prim_u_8_strict * key_passphrase))                                                      \
    X(execute_ssh_command_cancellable,                                                                       \
      (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                                   \
       wire_cst_list_prim_u_8_strict * username, wire_cst_list_prim_u_8_strict * password,                   \
       wire_cst_list_prim_u_8_strict * command, wire_cst_list_prim_u_8_strict * key_path,                    \
       wire_cst_list_prim_u_8_strict * key_passphrase, wire_cst_list_prim_u_8_strict * command_id))          \
    X(load_trusted_hosts, (int64_t port_, wire_cst_list_trusted_host * hosts))                               \
    X(trust_host, (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,                       \
                   wire_cst_list_prim_u_8_strict * kind, wire_cst_list_prim_u_8_strict * fingerprint))       \
    X(forget_trusted_host, (int64_t port_, wire_cst_list_prim_u_8_strict * host, uint16_t port,              \
                            wire_cst_list_prim_u_8_strict * kind))                                           \
    X(clear_trusted_hosts, (int64_t port_))

/*
 * Synchronous operations: X(name, parameter list). Each does its work without
 * network access and returns a qvlink_sync_reply* (never null) holding one
 * encoded reply; release it with qvlink_quorvanth_core_release_sync_reply.
 *  get_transfer_progress   [bytesTransferred int(u64), totalBytes int(u64),
 *                           bytesAcknowledged int(u64)]
 *                          | null when no tracked transfer of that id runs.
 *                          bytesTransferred: every byte below it is at the
 *                          destination (what a resume continues from);
 *                          bytesAcknowledged (>= it): every byte written so
 *                          far wherever it lies (an upload over several
 *                          channels fills ranges out of order), for display.
 *                          Engines before it sent the first two only.
 *  is_extract_supported    bool: true only for "sftp"
 *  set_connection_timeout  null; seconds, 0 = 30, capped at 600
 *  cancel_transfer         bool: true when a running tracked transfer of
 *                          that id was told to stop; it then answers its
 *                          own port with the error "CANCELLED".
 *  cancel_ssh_command      bool: true when a running cancellable command of
 *                          that id was told to stop.
 */
#define QVLINK_SYNC_OPERATIONS(X)                                                                            \
    X(get_transfer_progress, (wire_cst_list_prim_u_8_strict * transfer_id))                                  \
    X(is_extract_supported, (wire_cst_list_prim_u_8_strict * protocol))                                      \
    X(set_connection_timeout, (uint32_t timeout))                                                            \
    X(cancel_transfer, (wire_cst_list_prim_u_8_strict * transfer_id))                                        \
    X(cancel_ssh_command, (wire_cst_list_prim_u_8_strict * command_id))

/* ------------------------------------------------------- declarations ---- */

#define QVLINK_DECLARE_RUNTIME(name, ret, params)                                                            \
    QVLINK_EXPORT ret qvlink_quorvanth_core_##name params;                                                   \
    typedef ret(*qvlink_fn_##name) params;
#define QVLINK_DECLARE_ASYNC(name, params)                                                                   \
    QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__##name params;                                       \
    typedef void(*qvlink_fn_##name) params;
#define QVLINK_DECLARE_SYNC(name, params)                                                                    \
    QVLINK_EXPORT qvlink_sync_reply* qvlink_quorvanth_core_wire__api__##name params;                         \
    typedef qvlink_sync_reply*(*qvlink_fn_##name)params;

QVLINK_RUNTIME_ENTRY_POINTS(QVLINK_DECLARE_RUNTIME)
QVLINK_ALLOCATORS(QVLINK_DECLARE_RUNTIME)
QVLINK_ASYNC_OPERATIONS(QVLINK_DECLARE_ASYNC)
QVLINK_SYNC_OPERATIONS(QVLINK_DECLARE_SYNC)

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PELARIM_PELARIM_H */
