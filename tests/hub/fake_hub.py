#!/usr/bin/python3
"""A stand-in for the hub, for tests only: an HTTP server on 127.0.0.1 that answers every endpoint
the program calls, records each request it gets and answers as a script tells it to.

Usage: fake_hub.py STATE_DIR

STATE_DIR/port           written once the server listens (the port number)
STATE_DIR/requests.jsonl one JSON object per request, in arrival order (see README.md)
STATE_DIR/bodies/N       the raw body of request N (1-based), when it has one
STATE_DIR/script.json    read at every request: a list of rules tried before the defaults
STATE_DIR/files/NAME     served at GET /files/NAME (download addresses)
STATE_DIR/ledger         when present: the hub keeps its keys and tokens (see README.md)
STATE_DIR/keys.jsonl     in that mode, one line per key or token made and per one revoked

See README.md for the rule format and how to add an endpoint.
"""

import gzip
import hashlib
import http.server
import json
import os
import re
import socket
import struct
import sys
import threading
import time
import urllib.parse

STATE = sys.argv[1]
LOCK = threading.Lock()
SCRIPT_USES = {"digest": None, "uses": {}}
REQUEST_COUNT = [0]
ORIGIN = [""]


def default_answer(method, path, query):
    """The answer of a hub that works: one entry per endpoint the program calls."""
    origin = ORIGIN[0]
    api = "/api/v1"
    if method == "GET" and path == "/cli/latest":
        version = query.get("version", ["0.1.1"])[0]
        return 200, {
            "tool": query.get("tool", ["vorb"])[0],
            "target": query.get("target", [""])[0],
            "version": version,
            "published_at": "2026-12-01T00:00:00Z",
            "binary": {"filename": "vorb", "url": origin + "/files/vorb", "sha256": "", "size": 0},
            "quarto": None,
        }
    if method == "GET" and path.startswith("/files/"):
        name = path[len("/files/"):]
        file = os.path.join(STATE, "files", name)
        if "/" in name or not os.path.isfile(file):
            return 404, {"message": "no such file"}
        with open(file, "rb") as f:
            return 200, f.read()
    if not path.startswith(api + "/"):
        return 404, {"message": "not found"}
    path = path[len(api):]
    if method == "POST" and path == "/cli/logins":
        return 200, {"user_code": "WDJB-MJHT", "verification_url": origin + "/device",
                     "expires_in": 600}
    if method == "GET" and path == "/me":
        return 200, {"user": {"login": "alice", "is_admin": False}, "token_id": 42}
    if method == "DELETE" and re.fullmatch(r"/tokens/-?[0-9]+", path):
        return 204, b""
    if method == "POST" and path == "/tokens":
        return 200, {"token": "vorb_key_fake", "id": 7, "expires_at": "2027-06-01T00:00:00Z"}
    if method == "POST" and path == "/drafts":
        return 200, {"id": 1, "url": origin + "/drafts/1", "expires_at": "2026-12-20T00:00:00Z",
                     "pages": 1, "warnings": 0, "log": ""}
    if method == "GET" and path == "/pypi/packages":
        return 200, {"index_url": origin + "/pypi/simple/", "packages": []}
    if method == "GET" and path == "/services":
        host = origin.split("://", 1)[1]
        return 200, {"registry": {"host": host},
                     "mlflow": {"url": origin + "/mlflow", "host": host.split(":")[0]}}
    if method == "POST" and path == "/registry/credentials":
        host = origin.split("://", 1)[1]
        return 200, {"registry": host, "username": "alice", "password": "registry-secret",
                     "pull": ["alice/*"], "push": ["alice/*"]}
    if method == "DELETE" and path == "/registry/credentials":
        return 204, b""
    return 404, {"message": "not found"}


# The keys and tokens of a hub that keeps them (STATE_DIR/ledger present): token text to id, and
# the ids revoked. Made and revoked are logged to STATE_DIR/keys.jsonl.
KEYS = {"ids": {}, "revoked": set(), "next": 10000}


def ledger_on():
    return os.path.exists(os.path.join(STATE, "ledger"))


def ledger_log(entry):
    with open(os.path.join(STATE, "keys.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def ledger_make(token, kind, key_id=None):
    """The id of `token`, made now (and logged) when the hub has not seen it."""
    if token not in KEYS["ids"]:
        if key_id is None:
            KEYS["next"] += 1
            key_id = KEYS["next"]
        KEYS["ids"][token] = key_id
        ledger_log({"made": key_id, "kind": kind, "token": token})
    return KEYS["ids"][token]


def ledger_revoke(key_id):
    """Revokes the key `key_id`; False when the hub does not know it or it is gone already."""
    if key_id in KEYS["revoked"] or key_id not in KEYS["ids"].values():
        return False
    KEYS["revoked"].add(key_id)
    ledger_log({"revoked": key_id})
    return True


def bearer(headers):
    value = headers.get("Authorization") or ""
    return value[len("Bearer "):] if value.startswith("Bearer ") else None


def ledger_answer(method, path, headers, number, rule_status, payload):
    """The answer of a hub that keeps its keys, in place of (rule_status None) or on top of a
    scripted answer: a revoked token is refused, /me names each token's own id, a new key is made
    and a revocation revokes. Returns (status, payload), or None to keep the answer as it is."""
    api = "/api/v1"
    if not path.startswith(api + "/") or path in (api + "/cli/logins", api + "/services"):
        return None
    path = path[len(api):]
    token = bearer(headers)
    if token is not None and KEYS["ids"].get(token) in KEYS["revoked"]:
        return 401, {"message": "this token was revoked"}
    if rule_status is not None and not 200 <= rule_status < 300:
        return None
    if method == "GET" and path == "/me" and token:
        if rule_status is not None:
            return None
        key_id = ledger_make(token, "token")
        return 200, {"user": {"login": "alice", "is_admin": False}, "token_id": key_id}
    if method == "POST" and path == "/tokens":
        if rule_status is None:
            payload = {"token": "key-%d" % number, "id": number,
                       "expires_at": "2027-06-01T00:00:00Z"}
        if isinstance(payload, dict) and isinstance(payload.get("token"), str) and \
                isinstance(payload.get("id"), int):
            ledger_make(payload["token"], "mlflow", payload["id"])
        return 200 if rule_status is None else rule_status, payload
    match = re.fullmatch(r"/tokens/(-?[0-9]+)", path)
    if method == "DELETE" and match:
        if ledger_revoke(int(match.group(1))):
            return (204, b"") if rule_status is None else (rule_status, payload)
        return 404, {"message": "no such token"}
    return None


def load_script():
    try:
        with open(os.path.join(STATE, "script.json"), "rb") as f:
            raw = f.read()
    except FileNotFoundError:
        return [], None
    return json.loads(raw), hashlib.sha256(raw).hexdigest()


def scripted_rule(method, path):
    """The first rule of the script that matches and has uses left, counting the use."""
    rules, digest = load_script()
    if digest != SCRIPT_USES["digest"]:
        SCRIPT_USES["digest"] = digest
        SCRIPT_USES["uses"] = {}
    for index, rule in enumerate(rules):
        if rule.get("method", method) != method:
            continue
        if "path" in rule and rule["path"] != path:
            continue
        if "path_re" in rule and not re.fullmatch(rule["path_re"], path):
            continue
        used = SCRIPT_USES["uses"].get(index, 0)
        if "times" in rule and used >= rule["times"]:
            continue
        SCRIPT_USES["uses"][index] = used + 1
        return rule
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def handle_any(self):
        target = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with LOCK:
            REQUEST_COUNT[0] += 1
            number = REQUEST_COUNT[0]
            record = {
                "n": number,
                "time": time.monotonic(),
                "method": self.command,
                "path": target.path,
                "query": target.query if target.query or "?" in self.path else None,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": None,
                "body_file": None,
            }
            if body:
                record["body_file"] = os.path.join(STATE, "bodies", str(number))
                os.makedirs(os.path.join(STATE, "bodies"), exist_ok=True)
                with open(record["body_file"], "wb") as f:
                    f.write(body)
                try:
                    record["body"] = body.decode("utf-8")
                except UnicodeDecodeError:
                    pass
            with open(os.path.join(STATE, "requests.jsonl"), "a") as f:
                f.write(json.dumps(record) + "\n")
            rule = scripted_rule(self.command, target.path)

        query = urllib.parse.parse_qs(target.query)
        if rule is None:
            status, payload = default_answer(self.command, target.path, query)
            if ledger_on():
                with LOCK:
                    kept = ledger_answer(self.command, target.path, self.headers, number, None,
                                         None)
                if kept is not None:
                    status, payload = kept
            self.answer(status, payload, {}, 0)
            return
        time.sleep(rule.get("delay", 0))
        if "hold_until" in rule:
            # Held until the test makes the file: the answer waits for an event, not a time.
            held = os.path.join(STATE, rule["hold_until"])
            for _ in range(6000):
                if os.path.exists(held):
                    break
                time.sleep(0.01)
        if rule.get("drop"):
            self.close_connection = True
            return
        headers = dict(rule.get("headers", {}))
        if "redirect" in rule:
            headers["Location"] = rule["redirect"].replace("{origin}", ORIGIN[0])
        if "json" in rule:
            text = json.dumps(rule["json"]).replace("{origin}", ORIGIN[0])
            # "{n}" alone is the request's number, and a number; within a text, its digits.
            text = text.replace('"{n}"', str(number)).replace("{n}", str(number))
            payload = json.loads(text)
        else:
            payload = rule.get("body", "").replace("{origin}", ORIGIN[0]).encode("utf-8")
        if ledger_on() and not any(k in rule for k in ("deep", "stream", "drop")):
            # A rule that names no answer of its own (a hold, a reset after acting) answers as a
            # working hub does.
            own = any(k in rule for k in ("json", "body", "status"))
            with LOCK:
                kept = ledger_answer(self.command, target.path, self.headers, number,
                                     rule.get("status", 200) if own else None, payload)
            if kept is not None:
                rule = dict(rule, status=kept[0])
                payload = kept[1]
        if "deep" in rule:
            # Arrays nested `deep` levels: far deeper than any real answer.
            payload = b"[" * rule["deep"] + b"]" * rule["deep"]
        if rule.get("gzip"):
            data = payload if isinstance(payload, bytes) else json.dumps(payload).encode("utf-8")
            payload = gzip.compress(data)
            headers["Content-Encoding"] = "gzip"
        if rule.get("afterreset"):
            # The hub did what was asked (a ledger hub made the key), then the connection died
            # before a byte of the answer: the client cannot tell it from a request never handled.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if "reset" in rule:
            self.answer_reset(rule.get("status", 200), payload, headers, rule["reset"])
            return
        if "drip" in rule:
            self.answer_dripped(rule.get("status", 200), payload, headers, rule["drip"])
            return
        if rule.get("bad_chunk"):
            self.answer_bad_chunk(rule.get("status", 200), payload, headers)
            return
        if "cut" in rule:
            self.answer_cut_short(rule.get("status", 200), payload, headers, rule["cut"])
            return
        if "stream" in rule:
            self.answer_streamed(rule.get("status", 200), headers, rule["stream"])
            return
        if "stall" in rule:
            self.answer_stalled(rule.get("status", 200), payload, headers, rule["stall"])
            return
        self.answer(rule.get("status", 200), payload, headers, rule.get("body_delay", 0))

    def answer(self, status, payload, headers, body_delay):
        if isinstance(payload, bytes):
            data = payload
        else:
            data = json.dumps(payload).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body_delay:
            # The head goes out at once; the body only after the pause.
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(body_delay)
            self.wfile.write(data[len(data) // 2:])
        else:
            self.wfile.write(data)

    def send_whole_head(self, status, payload, headers):
        """Sends the head announcing the whole body and returns the body's bytes; an empty payload
        for /files/NAME stands for the served file."""
        if payload == b"" and self.path.startswith("/files/"):
            _, payload = default_answer(self.command, urllib.parse.urlsplit(self.path).path, {})
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode("utf-8")
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        return data

    def answer_cut_short(self, status, payload, headers, cut):
        """Announces the whole body's length, sends only its first `cut` bytes and closes."""
        data = self.send_whole_head(status, payload, headers)
        self.wfile.write(data[:cut])
        self.wfile.flush()
        self.close_connection = True

    def answer_reset(self, status, payload, headers, cut):
        """Announces the whole body, sends its first `cut` bytes and resets the connection (TCP
        RST), as a hub that crashed mid-answer."""
        data = self.send_whole_head(status, payload, headers)
        self.wfile.write(data[:cut])
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def answer_dripped(self, status, payload, headers, pause):
        """Announces the whole body, then sends it one byte every `pause` seconds (a hub that keeps
        the connection alive but never finishes in time)."""
        data = self.send_whole_head(status, payload, headers)
        try:
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def answer_bad_chunk(self, status, payload, headers):
        """Sends the body chunked: its first half as a valid chunk, then a chunk whose size line is
        not hexadecimal."""
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode("utf-8")
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        half = len(data) // 2
        self.wfile.write(b"%x\r\n%s\r\nzz\r\n%s\r\n0\r\n\r\n" % (half, data[:half], data[half:]))
        self.wfile.flush()
        self.close_connection = True

    def answer_streamed(self, status, headers, size):
        """Announces and sends `size` bytes of "x", made as they go out, so the hub never holds them."""
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        chunk = b"x" * 65536
        try:
            while size > 0:
                piece = chunk[: min(size, len(chunk))]
                self.wfile.write(piece)
                size -= len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def answer_stalled(self, status, payload, headers, stall):
        """Announces the whole body, sends its first half and then nothing more until the client
        leaves (at most `stall` seconds); without `json` or `body`, a `/files/NAME` rule stalls
        the served file."""
        data = self.send_whole_head(status, payload, headers)
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        self.connection.settimeout(stall)
        try:
            self.connection.recv(1)  # returns once the client closes, or times out
        except OSError:
            pass
        self.close_connection = True

    do_GET = do_POST = do_DELETE = do_PUT = do_PATCH = handle_any


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    ORIGIN[0] = "http://127.0.0.1:%d" % port
    tmp = os.path.join(STATE, ".port.tmp")
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, os.path.join(STATE, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
