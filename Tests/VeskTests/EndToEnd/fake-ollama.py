#!/usr/bin/python3
# A loopback stand-in for Ollama's OpenAI-compatible API: one model, and chat answers streamed from a script
# in small pieces with a short pause between them, so that a watcher sees the answer grow.
import json, sys, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# The answers, in the order they are asked for: a question, Tighten on the open note, then (for a longer run)
# a question answered with a plan (two of its steps lead through "Linked", a folder link out of the vault).
replies = [
    "Tomatoes want **six hours** of sun a day, and `water` in the *morning* — see [the guide](https://example.com/tomatoes).\n\n"
    "# Not a heading\n- not a list\n  indented   spaces stay\n<img src=\"file:///etc/hostname\"> stays text.",
    "# Plan\n\nShip it.\n",
    "File the welcome note with the projects.\n```json\n{\"summary\": \"File Welcome\", \"operations\": [{\"op\": \"move_note\", "
    "\"from\": \"Welcome.md\", \"to\": \"Projects/Welcome.md\"}, "
    "{\"op\": \"create_note\", \"path\": \"Linked/Inside.md\", \"content\": \"x\\n\"}, "
    "{\"op\": \"move_note\", \"from\": \"Journal/2026-03-01.md\", \"to\": \"Linked/2026-03-01.md\"}]}\n```",
]
log = open(sys.argv[2], "ab") if len(sys.argv) > 2 else None
count = [0]

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path.startswith("/v1/models"):
            body = json.dumps({"data": [{"id": "llama3.2:latest"}]}).encode()
            self.send_response(200); self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
        else:
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers()
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0")); body = self.rfile.read(n)
        if log:
            log.write(body + b"\n"); log.flush()
        if not self.path.startswith("/v1/chat/completions"):
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
        text = replies[min(count[0], len(replies) - 1)]; count[0] += 1
        self.send_response(200); self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked"); self.end_headers()
        def chunk(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data)); self.wfile.flush()
        for i in range(0, len(text), 4):
            ev = {"choices": [{"index": 0, "delta": {"content": text[i:i+4]}}]}
            chunk(b"data: " + json.dumps(ev).encode() + b"\n\n")
            time.sleep(0.05)
        chunk(b'data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":321,"completion_tokens":54}}\n\n')
        chunk(b"data: [DONE]\n\n")
        chunk(b"")

ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 11434), Handler).serve_forever()
