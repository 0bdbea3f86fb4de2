# A small FTP server for the upload tests, on 127.0.0.1 and a free port (printed first).
# Usage: VTLFTPTestServer.py root user password logdir [hostile|nolist|busy-once|busy|denied|stall|links-as-folders]
# "hostile" answers LIST with names that try to leave the folder or inject commands, and no MLSD;
# "nolist" logs in but refuses every listing; "busy-once" answers the first STOR of each path with
# 425 (no data connection, as a server out of passive ports does), "busy" every STOR, "denied"
# every STOR with 550; "stall" never answers a STOR (a transfer that hangs); "links-as-folders"
# lists a link as what it points to (a link to a parent is then a folder inside itself) and
# records each listing's path in logdir/lists.
# The server records the most STORs that ran at once in logdir/concurrency, and every STOR's path
# in logdir/stors.
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, logdir = sys.argv[1:5]
mode = sys.argv[5] if len(sys.argv) > 5 else ""
hostile = mode == "hostile"
stalling = mode == "stall"

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="eradfmwMT" if mode == "nolist" else "elradfmwMT")

state = {"running": 0, "peak": 0}
refusing = mode if mode in ("busy-once", "busy", "denied") else ""
refused = set()


def mode_refuses(path):
    if refusing == "busy-once":
        if path in refused:
            return False
        refused.add(path)
        return True
    return refusing != ""


def record(delta):
    state["running"] += delta
    if state["running"] > state["peak"]:
        state["peak"] = state["running"]
        with open(os.path.join(logdir, "concurrency"), "w") as f:
            f.write(str(state["peak"]))


class HostileFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for line in [
            "drwxr-xr-x 1 o g 0 Jan 01 2024 ..",
            "-rw-r--r-- 1 o g 1 Jan 01 2024 ../decoy",
            "-rw-r--r-- 1 o g 1 Jan 01 2024 a/b",
            "-rw-r--r-- 1 o g 1 Jan 01 2024 x\r\nDELE y",
            "-rw-r--r-- 1 o g 1 Jan 01 2024 y\r",
            "-rw-r--r-- 1 o g 1 Jan 01 12:00 plain name.txt",
        ]:
            yield (line + "\r\n").encode("utf-8")


class Handler(FTPHandler):
    auth_failed_timeout = 0

    def refuse(self, reply):
        self._shutdown_connecting_dtp()
        if self.data_channel is not None:
            self.data_channel.close()
        self.respond(reply)

    def ftp_STOR(self, file, mode="w"):
        with open(os.path.join(logdir, "stors"), "a") as f:
            f.write(file + "\n")
        if stalling:
            return
        if mode_refuses(file):
            return self.refuse("550 Not allowed." if refusing == "denied" else "425 No data connection.")
        record(1)
        return FTPHandler.ftp_STOR(self, file, mode)

    def on_file_received(self, file):
        record(-1)

    def on_incomplete_file_received(self, file):
        record(-1)


class LinksAsFoldersFS(AbstractedFS):
    def lstat(self, path):
        return self.stat(path)

    def format_list(self, basedir, listing, ignore_err=True):
        with open(os.path.join(logdir, "lists"), "a") as f:
            f.write(basedir + "\n")
        return AbstractedFS.format_list(self, basedir, listing, ignore_err)


Handler.authorizer = authorizer
if mode == "links-as-folders":
    Handler.abstracted_fs = LinksAsFoldersFS
if hostile:
    Handler.abstracted_fs = HostileFS
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "MLSD"}

server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
