#!/usr/bin/python3
"""Waits until host:port accepts connections or the process pid has died."""
import os
import socket
import sys
import time

host, port, pid, timeout = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
deadline = time.monotonic() + timeout
while time.monotonic() < deadline:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        sys.exit(f"process {pid} ended before listening on {port}")
    try:
        with socket.create_connection((host, port), timeout=0.5):
            sys.exit(0)
    except OSError:
        time.sleep(0.01)
sys.exit(f"nothing listens on {host}:{port} after {timeout}s")
