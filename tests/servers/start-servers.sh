#!/usr/bin/env bash
# Starts the engine's test peers on 127.0.0.1, each on a free port, with
# per-run users, host keys and certificates:
#   sshd      password, key and no-unzip users; a user served by a hostile
#             SFTP server; a user with stand-in node, npm and pm2 on its
#             PATH; a user per login shell (bash, fish, zsh, tcsh) with the
#             real node, npm and the pinned PM2 of node-tools on its PATH;
#             a second instance without the SFTP subsystem
#   vsftpd    explicit FTPS only, TLS session reuse required (LIST listings)
#   pyftpdlib plain FTP (MLSD listings), and a quirky instance (no EPSV, a
#             PASV address that is not the server's, hostile names)
# Writes RUNDIR/servers.env for the tests. Needs root (sshd, vsftpd and the
# test users). Usage: start-servers.sh RUNDIR
set -euo pipefail

RUN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
PY=/usr/bin/python3   # Debian's interpreter owns pyftpdlib

if [ "$(id -u)" -ne 0 ]; then
  echo "start-servers: must run as root (sshd, vsftpd, test users)" >&2
  exit 1
fi
for tool in /usr/sbin/sshd /usr/sbin/vsftpd ssh-keygen openssl useradd chpasswd; do
  command -v "$tool" >/dev/null || { echo "start-servers: $tool is missing" >&2; exit 1; }
done

[ -f "$RUN/servers.env" ] && "$HERE/stop-servers.sh" "$RUN" || true
[ -d "$RUN" ] && "$HERE/unmount-below.sh" "$RUN"
rm -rf "$RUN"
mkdir -p "$RUN"
chmod 755 "$RUN"
RUN="$(cd "$RUN" && pwd)"
: > "$RUN/pids"

fail() {
  echo "start-servers: $*" >&2
  for log in "$RUN"/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -20 "$log" >&2; }; done
  "$HERE/stop-servers.sh" "$RUN" || true
  exit 1
}

# --- users -------------------------------------------------------------------
TAG="qv$(head -c 3 /dev/urandom | od -An -tx1 | tr -d ' \n')"
PASSWORD="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
USER_PW="${TAG}p"; USER_KEY="${TAG}k"; USER_NOUNZIP="${TAG}n"; USER_HOSTILE="${TAG}h"; USER_NODE="${TAG}j"
# The control walk's own user: it presses Stop on every process it lists,
# so it must not share a user with the tests that start processes.
USER_WALK="${TAG}w"
# One user per common login shell, each with the real Node.js tools.
SHELLS="bash fish zsh tcsh"
PM2_BIN="$HERE/node-tools/node_modules/.bin"
[ -x "$PM2_BIN/pm2" ] || fail "PM2 is missing from $PM2_BIN: run scripts/install-deps"
SHELL_USERS=""
for sh in $SHELLS; do
  command -v "$sh" >/dev/null || fail "the shell $sh is missing: run scripts/install-deps"
  SHELL_USERS="$SHELL_USERS ${TAG}${sh:0:1}s"
done
echo "$USER_PW $USER_KEY $USER_NOUNZIP $USER_HOSTILE $USER_NODE $USER_WALK$SHELL_USERS" > "$RUN/users"
mkdir -p "$RUN/home"
login_shell() {  # user
  case "$1" in
    ${TAG}bs) command -v bash ;; ${TAG}fs) command -v fish ;;
    ${TAG}zs) command -v zsh ;; ${TAG}ts) command -v tcsh ;; *) echo /bin/bash ;;
  esac
}
for u in $USER_PW $USER_KEY $USER_NOUNZIP $USER_HOSTILE $USER_NODE $USER_WALK $SHELL_USERS; do
  useradd -M -d "$RUN/home/$u" -s "$(login_shell "$u")" "$u" || fail "useradd $u"
  mkdir -p "$RUN/home/$u"
  chown "$u:" "$RUN/home/$u"
  chmod 755 "$RUN/home/$u"
  echo "$u:$PASSWORD" | chpasswd || fail "chpasswd $u"
done

# --- keys and certificates ----------------------------------------------------
mkdir -p "$RUN/keys" "$RUN/authorized_keys"
ssh-keygen -q -t ed25519 -N '' -f "$RUN/keys/host_ed25519" -C host
ssh-keygen -q -t ed25519 -N '' -f "$RUN/keys/user_ed25519" -C ed25519
ssh-keygen -q -t ecdsa -b 256 -N 'ecdsa pass phrase' -f "$RUN/keys/user_ecdsa" -C ecdsa
ssh-keygen -q -t rsa -b 3072 -N '' -f "$RUN/keys/user_rsa" -C rsa
ssh-keygen -q -t ed25519 -N '' -f "$RUN/keys/stranger_ed25519" -C stranger
cat "$RUN"/keys/user_{ed25519,ecdsa,rsa}.pub > "$RUN/authorized_keys/$USER_KEY"
cat "$RUN/keys/user_ed25519.pub" > "$RUN/authorized_keys/$USER_NOUNZIP"
chmod 644 "$RUN"/authorized_keys/* "$RUN"/keys/*.pub
chmod 600 "$RUN"/keys/host_ed25519 "$RUN"/keys/user_* "$RUN"/keys/stranger_ed25519
chmod 644 "$RUN"/keys/user_*.pub

# A per-run CA and a server certificate for "localhost" signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvanth test CA" \
  -keyout "$RUN/keys/ca.key" -out "$RUN/keys/ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$RUN/keys/ftps.key" -out "$RUN/keys/ftps.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\n' > "$RUN/keys/ftps.ext"
openssl x509 -req -in "$RUN/keys/ftps.csr" -CA "$RUN/keys/ca.crt" -CAkey "$RUN/keys/ca.key" \
  -CAcreateserial -days 2 -extfile "$RUN/keys/ftps.ext" -out "$RUN/keys/ftps.crt" 2>/dev/null
chmod 600 "$RUN/keys/ftps.key" "$RUN/keys/ca.key"

# The no-unzip user's PATH: the usual tools without unzip.
mkdir -p "$RUN/nounzip-bin"
for t in sh bash tar gzip bzip2 xz ls cat mkdir rm printf sleep env base64; do
  p="$(command -v "$t" || true)"; [ -n "$p" ] && ln -sf "$p" "$RUN/nounzip-bin/$t"
done

free_port() { "$PY" "$HERE/free_port.py"; }

# --- sshd -----------------------------------------------------------------------
mkdir -p /run/sshd
chmod 755 /run/sshd
start_sshd() {
  SSH_PORT="$(free_port)"
  cat > "$RUN/sshd_config" <<CONF
Port $SSH_PORT
ListenAddress 127.0.0.1
HostKey $RUN/keys/host_ed25519
PidFile $RUN/sshd.pid
UsePAM no
StrictModes no
PermitRootLogin no
AllowUsers ${TAG}*
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $RUN/authorized_keys/%u
Subsystem sftp /usr/lib/openssh/sftp-server
LogLevel VERBOSE
MaxStartups 200:30:400
MaxSessions 100
MaxAuthTries 10
Match User $USER_NOUNZIP
  SetEnv PATH=$RUN/nounzip-bin
Match User $USER_HOSTILE
  ForceCommand $PY $HERE/hostile_sftp.py
# Stand-ins for node, npm and PM2 ahead of the usual tools.
Match User $USER_NODE,$USER_WALK
  SetEnv PATH=$HERE/node-standins:/usr/bin:/bin
# The real node and npm, and the pinned PM2, for each login shell's user.
Match User ${TAG}bs,${TAG}fs,${TAG}zs,${TAG}ts
  SetEnv PATH=$PM2_BIN:/usr/local/bin:/usr/bin:/bin
CONF
  # Every descriptor redirected: ctest waits for the output pipe to close.
  /usr/sbin/sshd -D -e -f "$RUN/sshd_config" < /dev/null > "$RUN/sshd.log" 2>&1 &
  SSH_PID=$!
  "$PY" "$HERE/wait_listening.py" 127.0.0.1 "$SSH_PORT" "$SSH_PID" 10
}
for attempt in 1 2 3; do
  if start_sshd; then break; fi
  [ "$attempt" = 3 ] && fail "sshd did not start"
done
echo "$SSH_PID" >> "$RUN/pids"

# A second sshd with the same users and host key but no SFTP subsystem: SSH
# commands must not need one.
start_sshd_nosftp() {
  SSH_NOSFTP_PORT="$(free_port)"
  sed -e "s/^Port .*/Port $SSH_NOSFTP_PORT/" -e "s#^PidFile .*#PidFile $RUN/sshd-nosftp.pid#" \
    -e '/^Subsystem /d' "$RUN/sshd_config" > "$RUN/sshd_nosftp_config"
  /usr/sbin/sshd -D -e -f "$RUN/sshd_nosftp_config" < /dev/null > "$RUN/sshd-nosftp.log" 2>&1 &
  SSH_NOSFTP_PID=$!
  "$PY" "$HERE/wait_listening.py" 127.0.0.1 "$SSH_NOSFTP_PORT" "$SSH_NOSFTP_PID" 10
}
for attempt in 1 2 3; do
  if start_sshd_nosftp; then break; fi
  [ "$attempt" = 3 ] && fail "the sshd without SFTP did not start"
done
echo "$SSH_NOSFTP_PID" >> "$RUN/pids"

# A third sshd that allows one session per connection, like servers that
# refuse a second channel.
start_sshd_onesession() {
  SSH_ONESESSION_PORT="$(free_port)"
  sed -e "s/^Port .*/Port $SSH_ONESESSION_PORT/" -e "s#^PidFile .*#PidFile $RUN/sshd-onesession.pid#" \
    -e 's/^MaxSessions .*/MaxSessions 1/' "$RUN/sshd_config" > "$RUN/sshd_onesession_config"
  /usr/sbin/sshd -D -e -f "$RUN/sshd_onesession_config" < /dev/null > "$RUN/sshd-onesession.log" 2>&1 &
  SSH_ONESESSION_PID=$!
  "$PY" "$HERE/wait_listening.py" 127.0.0.1 "$SSH_ONESESSION_PORT" "$SSH_ONESESSION_PID" 10
}
for attempt in 1 2 3; do
  if start_sshd_onesession; then break; fi
  [ "$attempt" = 3 ] && fail "the sshd with one session per connection did not start"
done
echo "$SSH_ONESESSION_PID" >> "$RUN/pids"

# --- vsftpd (explicit FTPS) --------------------------------------------------------
mkdir -p /var/run/vsftpd/empty
start_vsftpd() {
  FTPS_PORT="$(free_port)"
  cat > "$RUN/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$FTPS_PORT
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
pam_service_name=vsftpd
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=/var/run/vsftpd/empty
pasv_enable=YES
pasv_address=10.255.255.1
pasv_addr_resolve=NO
ssl_enable=YES
allow_anon_ssl=NO
force_local_data_ssl=YES
force_local_logins_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$RUN/keys/ftps.crt
rsa_private_key_file=$RUN/keys/ftps.key
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$RUN/vsftpd-protocol.log
max_clients=500
max_per_ip=500
idle_session_timeout=600
delay_failed_login=0
CONF
  /usr/sbin/vsftpd "$RUN/vsftpd.conf" < /dev/null > "$RUN/vsftpd.log" 2>&1 &
  FTPS_PID=$!
  "$PY" "$HERE/wait_listening.py" 127.0.0.1 "$FTPS_PORT" "$FTPS_PID" 10
}
for attempt in 1 2 3; do
  if start_vsftpd; then break; fi
  [ "$attempt" = 3 ] && fail "vsftpd did not start"
done
echo "$FTPS_PID" >> "$RUN/pids"

# --- pyftpdlib (plain FTP, MLSD) ------------------------------------------------------
start_pyftpd() {  # name, extra args...
  local name="$1"; shift
  mkdir -p "$RUN/$name-home"
  mkfifo "$RUN/$name.fifo"
  "$PY" "$HERE/ftp_server.py" --user "$USER_PW" --password "$PASSWORD" --home "$RUN/$name-home" \
    --port-fifo "$RUN/$name.fifo" "$@" < /dev/null > "$RUN/$name.log" 2>&1 &
  echo $! >> "$RUN/pids"
  # Blocks until the server has bound its port and written it.
  read -r -t 20 PORT < "$RUN/$name.fifo" || fail "$name did not start"
  rm -f "$RUN/$name.fifo"
}
start_pyftpd pyftpd
FTP_PORT="$PORT"
mkdir -p "$RUN/quirky-home/hostile"
start_pyftpd quirky --quirky
QUIRKY_PORT="$PORT"

cat > "$RUN/servers.env" <<ENV
RUN_DIR=$RUN
SERVERS_DIR=$HERE
PASSWORD=$PASSWORD
SSH_PORT=$SSH_PORT
SSH_ONESESSION_PORT=$SSH_ONESESSION_PORT
SSH_NOSFTP_PORT=$SSH_NOSFTP_PORT
FTPS_PORT=$FTPS_PORT
FTP_PORT=$FTP_PORT
QUIRKY_FTP_PORT=$QUIRKY_PORT
USER_PASSWORD=$USER_PW
USER_KEY=$USER_KEY
USER_NOUNZIP=$USER_NOUNZIP
USER_HOSTILE=$USER_HOSTILE
USER_NODE=$USER_NODE
USER_WALK=$USER_WALK
HOME_PASSWORD=$RUN/home/$USER_PW
HOME_KEY=$RUN/home/$USER_KEY
HOME_NOUNZIP=$RUN/home/$USER_NOUNZIP
HOME_HOSTILE=$RUN/home/$USER_HOSTILE
HOME_NODE=$RUN/home/$USER_NODE
HOME_WALK=$RUN/home/$USER_WALK
$(for sh in $SHELLS; do u="${TAG}${sh:0:1}s"; printf 'USER_SHELL_%s=%s\nHOME_SHELL_%s=%s\n' "${sh^^}" "$u" "${sh^^}" "$RUN/home/$u"; done)
FTP_HOME=$RUN/pyftpd-home
QUIRKY_HOME=$RUN/quirky-home
KEY_ED25519=$RUN/keys/user_ed25519
KEY_ECDSA=$RUN/keys/user_ecdsa
KEY_ECDSA_PASSPHRASE=ecdsa pass phrase
KEY_RSA=$RUN/keys/user_rsa
KEY_STRANGER=$RUN/keys/stranger_ed25519
HOST_KEY_PUB=$RUN/keys/host_ed25519.pub
FTPS_CERT=$RUN/keys/ftps.crt
CA_CERT=$RUN/keys/ca.crt
SSHD_LOG=$RUN/sshd.log
VSFTPD_LOG=$RUN/vsftpd-protocol.log
FTP_LOG=$RUN/pyftpd.log
QUIRKY_FTP_LOG=$RUN/quirky.log
ENV
chmod 600 "$RUN/servers.env"
echo "start-servers: sshd :$SSH_PORT, vsftpd :$FTPS_PORT, pyftpdlib :$FTP_PORT, quirky :$QUIRKY_PORT"
