#!/usr/bin/env python3
"""An example client of Veskor's local API, with the Python standard library only.

The station (with "api = on" in its veskor.conf, or "API для программ" checked in its
menu) listens on 127.0.0.1 and ::1 at the port of veskor.conf's "api_port" (7355 by
default) and writes a fresh token to "api.token" in its data folder at each start. Every
message is one line of JSON in UTF-8; API.md in the repository describes them all.

As a module:

    from veskor_api import Station
    with Station.in_folder("/path/to/the/station/folder") as station:
        reply = station.request("send", text="UA3ABC 73")
        for event in station.events(timeout=60):
            if event["event"] == "frame":
                print(event["verdict"], event["text"], event["dial_hz"])

As a program:

    veskor_api.py [--folder DIR] send TEXT
    veskor_api.py [--folder DIR] listen
    veskor_api.py [--folder DIR] state
"""

import argparse
import collections
import json
import os
import socket
import sys
import time

DEFAULT_PORT = 7355


class ApiError(Exception):
    """A reply with "ok": false; `reply` holds it (its "code" and "error")."""

    def __init__(self, reply):
        super().__init__(reply.get("error") or reply.get("code") or "refused")
        self.reply = reply


def folder_port(folder):
    """The api_port of the folder's veskor.conf (its last good line), or the default."""
    port = DEFAULT_PORT
    try:
        with open(os.path.join(folder, "veskor.conf"), encoding="utf-8", errors="replace") as conf:
            for line in conf:
                line = line.strip()
                if line.startswith("#") or "=" not in line:
                    continue
                key, value = (part.strip() for part in line.split("=", 1))
                if key == "api_port" and value.isdigit() and 1 <= int(value) <= 65535:
                    port = int(value)
    except OSError:
        pass
    return port


def folder_token(folder):
    """The token the running station wrote to api.token."""
    with open(os.path.join(folder, "api.token"), encoding="ascii") as f:
        return f.readline().strip()


class Station:
    """One connection to a running station: requests and their replies matched by id,
    and the events that come in between, kept in order."""

    def __init__(self, port, token, hello=True, timeout=5.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.pending = collections.deque()  # events read while waiting for a reply
        self.next_id = 1
        self.token = token
        self.hello_reply = self.request("hello", token=token) if hello else None

    @classmethod
    def in_folder(cls, folder, **kwargs):
        return cls(folder_port(folder), folder_token(folder), **kwargs)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.sock.close()

    def send_line(self, data):
        """Sends raw bytes as they are (a test may send what no request is)."""
        self.sock.sendall(data)

    def read_message(self, timeout=None):
        """The next line of the station as an object; None when the time passed.
        Raises ConnectionError when the station closed the connection."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            if left == 0.0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                raise ConnectionError("the station closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line.decode("utf-8"))

    def request(self, kind, timeout=10.0, check=True, **fields):
        """Sends {"id": N, "type": kind, ...fields} and returns its reply; events that
        come first are kept for next_event. With `check`, a refusal raises ApiError."""
        request_id = self.next_id
        self.next_id += 1
        message = {"id": request_id, "type": kind}
        message.update(fields)
        self.send_line((json.dumps(message, ensure_ascii=False) + "\n").encode("utf-8"))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            message = self.read_message(timeout=max(0.0, left))
            if message is None:
                raise TimeoutError("no reply to %s within %.0f s" % (kind, timeout))
            if "event" in message:
                self.pending.append(message)
                continue
            if message.get("id") in (request_id, None):
                if check and not message.get("ok"):
                    raise ApiError(message)
                return message

    def next_event(self, timeout=None):
        """The next event (kept or new); None when the time passed."""
        if self.pending:
            return self.pending.popleft()
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            message = self.read_message(timeout=left)
            if message is None:
                return None
            if "event" in message:
                return message

    def events(self, timeout=None):
        """The events as they come, until `timeout` seconds pass without one."""
        while True:
            event = self.next_event(timeout)
            if event is None:
                return
            yield event


def main():
    parser = argparse.ArgumentParser(description="Veskor's local API from the command line")
    parser.add_argument("--folder", default=".", help="the station's data folder (veskor.conf, api.token)")
    commands = parser.add_subparsers(dest="command", required=True)
    send = commands.add_parser("send", help="send a text and wait until it has gone out")
    send.add_argument("text")
    commands.add_parser("listen", help="print the station's events as JSON lines")
    commands.add_parser("state", help="print what the station is doing")
    args = parser.parse_args()
    try:
        with Station.in_folder(args.folder) as station:
            if args.command == "state":
                print(json.dumps(station.request("state")["state"], ensure_ascii=False))
            elif args.command == "send":
                message = station.request("send", text=args.text)["message"]
                started = False
                for event in station.events():
                    if event["event"] == "state" and not started and event.get("cancelled_through", 0) >= message:
                        print("veskor_api: message %d was dropped unsent" % message, file=sys.stderr)
                        return 1
                    if event.get("message") == message:
                        started = started or event["event"] == "transmit_started"
                        if event["event"] == "transmit_ended":
                            break
            else:
                for event in station.events():
                    print(json.dumps(event, ensure_ascii=False), flush=True)
    except ApiError as refused:
        print("veskor_api: %s" % refused, file=sys.stderr)
        return 2
    except (OSError, ConnectionError) as failed:
        print("veskor_api: %s" % failed, file=sys.stderr)
        return 4
    return 0


if __name__ == "__main__":
    sys.exit(main())
