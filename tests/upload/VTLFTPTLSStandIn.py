#!/usr/bin/env python3
# A stand-in FTP server that takes AUTH TLS with the given certificate and writes every command it
# receives, before and after the handshake, to the log; prints its port first.
# Arguments: certificate key log
import socket
import ssl
import sys

certificate, key, log = sys.argv[1:4]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)


def note(text):
    with open(log, "ab") as out:
        out.write(text)


while True:
    client, _ = listener.accept()
    client.settimeout(10)
    try:
        client.sendall(b"220 stand-in ready\r\n")
        command = b""
        while not command.endswith(b"\n"):
            part = client.recv(1)
            if not part:
                break
            command += part
        note(command)
        if command.upper().startswith(b"AUTH"):
            client.sendall(b"234 go ahead\r\n")
            secure = context.wrap_socket(client, server_side=True)
            note(b"handshake done\n")
            for line in secure.makefile("rb"):
                note(line)
                secure.sendall(b"331 go on\r\n")
    except (OSError, ssl.SSLError):
        note(b"refused\n")
    finally:
        client.close()
        note(b"closed\n")
