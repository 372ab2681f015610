"""A TCP peer on 127.0.0.1 that speaks the two framings on its own, for the socket tests.

  framing_peer.py serve <length|crlf> <count>
      Listens on a free port and prints it. Takes one connection, reads <count> messages and
      prints each as hex on its own line, then sends them all back framed, written in small
      pieces so that frames arrive split and joined, and waits for the other side to close.
  framing_peer.py connect <length|crlf> <port>
      Connects, sends its own list of messages written in small pieces, reads as many replies
      and exits 0 when they are the same messages in the same order.
  framing_peer.py echo
      Listens, prints the port, and echoes one connection's bytes until it closes.
"""
import socket
import struct
import sys
import time

MESSAGES = {
    "length": [b"", b"a", b"hello", bytes(range(256)), b"\r\n\x00" * 3, b"x" * 70000],
    "crlf": [b"a", b"hello world", b"\x00\x01\xff", b"\n\r", b"y" * 5000],
}


def frame(mode, message):
    if mode == "length":
        return struct.pack(">I", len(message)) + message
    return message + b"\r\n"


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("peer closed")
        self.buffer += data

    def message(self, mode):
        if mode == "length":
            while len(self.buffer) < 4:
                self.fill()
            (size,) = struct.unpack(">I", self.buffer[:4])
            while len(self.buffer) < 4 + size:
                self.fill()
            message, self.buffer = self.buffer[4 : 4 + size], self.buffer[4 + size :]
            return message
        while b"\r\n" not in self.buffer:
            self.fill()
        message, self.buffer = self.buffer.split(b"\r\n", 1)
        return message


def send_in_pieces(sock, data):
    """Writes in pieces of growing size with pauses, so the other side sees split frames."""
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sizes = [1, 2, 3, 5, 8, 13, 1000, 4096]
    position = 0
    for size in sizes:
        if position >= len(data):
            return
        sock.sendall(data[position : position + size])
        position += size
        time.sleep(0.005)
    sock.sendall(data[position:])


def listen():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    server.settimeout(30)
    connection, _ = server.accept()
    connection.settimeout(30)
    return connection


def serve(mode, count):
    connection = listen()
    reader = Reader(connection)
    messages = [reader.message(mode) for _ in range(count)]
    for message in messages:
        print(message.hex(), flush=True)
    send_in_pieces(connection, b"".join(frame(mode, m) for m in messages))
    try:
        while connection.recv(65536):
            pass
    except OSError:
        pass
    return 0


def connect(mode, port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    messages = MESSAGES[mode]
    send_in_pieces(sock, b"".join(frame(mode, m) for m in messages))
    reader = Reader(sock)
    replies = [reader.message(mode) for _ in messages]
    sock.close()
    if replies != messages:
        print("replies differ:", [r[:20] for r in replies], file=sys.stderr)
        return 1
    return 0


def echo():
    connection = listen()
    while True:
        data = connection.recv(65536)
        if not data:
            return 0
        connection.sendall(data)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "serve":
        sys.exit(serve(sys.argv[2], int(sys.argv[3])))
    if command == "connect":
        sys.exit(connect(sys.argv[2], int(sys.argv[3])))
    sys.exit(echo())
