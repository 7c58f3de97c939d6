#!/usr/bin/env python3
# Memory of the account service while clients (from 127.0.0.2-9) ask for an account
# filled to its quota and never read the answer. By default every client asks for
# an account of its own; --one-account has them all ask for the same one.
#   python3 bench/account/unread_answers.py build/bin/quorvanth-account-service [clients] [--one-account]
# Prints the service's VmHWM/VmRSS (KiB) after the accounts were filled, then with the
# clients held for 15 s (the high-water mark reset before they come, so it is theirs
# alone), 3 s after they closed, and the bytes the kernel held queued in the service's
# sockets for them (memory outside the process).
import base64, concurrent.futures, http.client, json, re, socket, ssl, subprocess, sys, tempfile, time

args = [a for a in sys.argv[1:] if not a.startswith("--")]
exe = args[0]
n = int(args[1]) if len(args) > 1 else 64
one_account = "--one-account" in sys.argv
d = tempfile.mkdtemp()
# All setup traffic comes from one address: its per-address limits are lifted.
p = subprocess.Popen([exe, "serve", "--quiet", "--data-dir", d, "--sign-ups-per-hour", "100000",
                      "--sign-ins-per-hour", "100000", "--bodies-per-hour", "100000"],
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
url = p.stdout.readline().strip().split("=", 1)[1]
ca = p.stdout.readline().strip().split("=", 1)[1]
port = int(re.search(r":(\d+)/", url).group(1))
ctx = ssl.create_default_context(cafile=ca)
ctx.check_hostname = False


def req(method, path, body=None, token=None):
    c = http.client.HTTPSConnection("127.0.0.1", port, context=ctx, timeout=300)
    h = {"Content-Type": "application/json"}
    if token:
        h["Authorization"] = "Bearer " + token
    c.request(method, path, body=json.dumps(body) if body is not None else None, headers=h)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, data


def filled_account(index):
    st, b = req("POST", "/api/auth/register-e2ee",
                {"email": "a%d@example.com" % index, "auth_hash": base64.b64encode(b"x" * 32).decode(),
                 "encrypted_symmetric_key": "k", "key_salt": "s"})
    tok = json.loads(b)["data"]["access_token"]
    # Records of about 1.5 KB, 500 a push, until the quota refuses one.
    i = 0
    while True:
        recs = [{"uuid": "%08x-%04x-4000-8000-%012x" % (index, i, k), "encrypted_data": "x" * 1500}
                for k in range(500)]
        st, b = req("POST", "/api/sync/servers", {"servers": recs}, tok)
        i += 1
        if st == 413:
            break
        if st != 200:
            raise SystemExit("push answered %d: %r" % (st, b[:200]))
    return tok


accounts = 1 if one_account else n
started = time.time()
with concurrent.futures.ThreadPoolExecutor(8) as pool:
    tokens = list(pool.map(filled_account, range(accounts)))
st, b = req("GET", "/api/sync/servers", None, tokens[0])
print("%d account(s) filled in %.0f s; a fetch answers %d with %d bytes" % (accounts, time.time() - started, st, len(b)))


def status():
    out = {}
    for line in open("/proc/%d/status" % p.pid):
        if line.startswith(("VmHWM", "VmRSS")):
            out[line.split(":")[0]] = int(line.split()[1])
    return out


def queued():
    # Send-Q of the service's established connections, in bytes.
    out = subprocess.run(["ss", "-Htn", "state", "established", "sport", "= :%d" % port],
                         capture_output=True, text=True).stdout
    return sum(int(line.split()[1]) for line in out.splitlines() if line.strip())


print("filled", status())
with open("/proc/%d/clear_refs" % p.pid, "w") as f:
    f.write("5")
print("before", status())
socks = []
for k in range(n):
    s = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.%d" % (2 + k % 8), 0)),
                        server_hostname="localhost")
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.sendall(("GET /api/sync/servers HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n"
               % tokens[k % accounts]).encode())
    socks.append(s)
time.sleep(15)
print("with %d unread" % n, status(), "queued in the kernel: %d KiB" % (queued() // 1024))
for s in socks:
    s.close()
time.sleep(3)
print("after close", status())
p.terminate()
p.wait()
subprocess.run(["rm", "-rf", d])
