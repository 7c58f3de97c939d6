#!/usr/bin/env python3
# Peak memory of the account service while 64 clients (from 127.0.0.2-9) ask for one
# account filled to its quota and never read the answer: resident memory before,
# with the 64 held for 15 s, and 3 s after they closed.
#   python3 bench/account/unread_answers.py build/bin/quorvanth-account-service [clients]
import tempfile, socket, ssl, subprocess, sys, time, json, re, base64, http.client
exe = sys.argv[1]; n = int(sys.argv[2]) if len(sys.argv)>2 else 64
d = tempfile.mkdtemp()
p = subprocess.Popen([exe,"serve","--quiet","--data-dir",d], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
url = p.stdout.readline().strip().split("=",1)[1]; ca = p.stdout.readline().strip().split("=",1)[1]
port = int(re.search(r":(\d+)/", url).group(1))
ctx = ssl.create_default_context(cafile=ca); ctx.check_hostname=False
def req(method, path, body=None, token=None):
    c = http.client.HTTPSConnection("127.0.0.1", port, context=ctx, timeout=120)
    h = {"Content-Type":"application/json"}
    if token: h["Authorization"]="Bearer "+token
    c.request(method, path, body=json.dumps(body) if body is not None else None, headers=h)
    r = c.getresponse(); data = r.read(); c.close(); return r.status, data
st, b = req("POST","/api/auth/register-e2ee",{"email":"a@example.com","auth_hash":base64.b64encode(b"x"*32).decode(),"encrypted_symmetric_key":"k","key_salt":"s"})
tok = json.loads(b)["data"]["access_token"]
# fill near 16 MiB: 1000 records per push of ~1.6 KB each
i=0
while True:
    recs=[{"uuid":"r%d-%d"%(i,k),"encrypted_data":"x"*1500} for k in range(500)]
    st,b=req("POST","/api/sync/servers",{"servers":recs},tok); i+=1
    if st!=200: print("push", i, st, b[:200]); break
st,b=req("GET","/api/sync/servers",None,tok); print("fetch", st, len(b))
def hwm():
    out={}
    for l in open(f"/proc/{p.pid}/status"):
        if l.startswith(("VmHWM","VmRSS")): out[l.split(":")[0]]=l.split()[1]
    return out
print("before", hwm())
socks=[]
for k in range(n):
    s = ctx.wrap_socket(socket.create_connection(("127.0.0.1",port), source_address=("127.0.0.%d"%(2+k%8),0)), server_hostname="localhost")
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.sendall(("GET /api/sync/servers HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n"%tok).encode())
    socks.append(s)
time.sleep(15)
print("with %d unread"%n, hwm())
for s in socks: s.close()
time.sleep(3)
print("after close", hwm())
p.terminate(); p.wait()
