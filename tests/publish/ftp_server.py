"""A throwaway FTP or FTPS server for the publishing tests.

Listens on 127.0.0.1, on the given port or (0) a free one, and prints the port
on the first line of its output once it accepts connections. With --cert and
--key it requires TLS on both the control and the data connection.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def logging_handler(base, log_path, exit_after_files):
    """The handler class `base`, writing the commands it gets to log_path (a
    login as "USER name" and "PASS", the password left out) and ending the
    whole server, as a crash would, once exit_after_files uploads have been
    received."""
    received = [0]

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if log_path:
                shown = "" if cmd == "PASS" or not arg else " " + arg
                with open(log_path, "a", encoding="utf-8", errors="surrogateescape") as log:
                    log.write(cmd + shown + "\n")
            return super().pre_process_command(line, cmd, arg)

        def on_file_received(self, file):
            received[0] += 1
            if exit_after_files and received[0] >= exit_after_files:
                os._exit(3)
            return super().on_file_received(file)

    return Handler


def paced_handler(base, pace, receive_buffer):
    """The handler class `base` with data connections that read uploads at a
    steady `pace` (bytes a second, in small pieces, without bursts) and, with
    a `receive_buffer`, have a receive buffer that small, so that the client
    sees in its own unsent bytes how far the server has got."""
    import socket

    from pyftpdlib.handlers import DTPHandler, PassiveDTP

    piece = max(1, min(1024, pace // 8))

    class PacedDTP(DTPHandler):
        ac_in_buffer_size = piece

        def recv(self, buffer_size):
            chunk = super().recv(min(buffer_size, piece))
            if chunk and self.receive:
                self.del_channel()
                self.ioloop.call_later(len(chunk) / pace, self._resume,
                                       _errback=self.handle_error)
            return chunk

        def _resume(self):
            if not self._closed:
                self.add_channel(events=self.ioloop.READ)

    class SmallBufferPassiveDTP(PassiveDTP):
        # Set before listening: a connection accepted sooner would keep the
        # default buffer.
        def listen(self, num):
            if receive_buffer:
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            return super().listen(num)

    class Handler(base):
        dtp_handler = PacedDTP
        passive_dtp = SmallBufferPassiveDTP

    return Handler


def refusing_handler(base, reply):
    """The handler class `base` answering every upload with `reply`, as a
    server whose space or quota has run out does ("552 Quota exceeded.")."""

    class Handler(base):
        def ftp_STOR(self, file, mode="w"):
            self.respond(reply)

    return Handler


def keeping_folders_handler(base):
    """The handler class `base` refusing to remove any folder, as a server
    whose folders belong to another account does."""

    class Handler(base):
        def ftp_RMD(self, path):
            self.respond("550 Permission denied.")

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--reader", help="a second user who may only read")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--read-limit", type=int, default=0,
                        help="receive at most this many bytes a second")
    parser.add_argument("--read-pace", type=int, default=0,
                        help="read uploads at this many bytes a second, steadily")
    parser.add_argument("--receive-buffer", type=int, default=0,
                        help="with --read-pace: the data connection's receive buffer")
    parser.add_argument("--refuse-uploads", metavar="REPLY",
                        help="answer every upload with this reply instead of storing it")
    parser.add_argument("--refuse-folder-removal", action="store_true",
                        help="answer every RMD with 550 Permission denied.")
    parser.add_argument("--log", help="append each command to this file, passwords left out")
    parser.add_argument("--exit-after-files", type=int, default=0,
                        help="end the server at once after this many files were received")
    args = parser.parse_args()

    logging.basicConfig(level=logging.DEBUG if "FTP_DEBUG" in __import__("os").environ else logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.reader:
        authorizer.add_user(args.reader, args.password, args.root, perm="elr")

    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DataHandler(TLS_DTPHandler):
            # Some clients start the data connection's TLS handshake before
            # they send the transfer command; let it run instead of taking
            # the early bytes for a hang-up.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        from OpenSSL import SSL

        handler = TLS_FTPHandler
        handler.certfile = args.cert
        handler.keyfile = args.key
        # FTPS clients resume the control connection's TLS session on the
        # data connection, which this context must allow.
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(args.cert)
        context.use_privatekey_file(args.key)
        context.set_session_id(b"sylvadex-test")
        handler.ssl_context = context
        handler.dtp_handler = DataHandler
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler = FTPHandler
        if args.read_limit:
            from pyftpdlib.handlers import ThrottledDTPHandler

            ThrottledDTPHandler.read_limit = args.read_limit
            handler.dtp_handler = ThrottledDTPHandler
    if args.read_pace:
        handler = paced_handler(handler, args.read_pace, args.receive_buffer)
    if args.refuse_uploads:
        handler = refusing_handler(handler, args.refuse_uploads)
    if args.refuse_folder_removal:
        handler = keeping_folders_handler(handler)
    if args.log or args.exit_after_files:
        handler = logging_handler(handler, args.log, args.exit_after_files)
    handler.authorizer = authorizer
    handler.banner = "test server ready"
    handler.auth_failed_timeout = 0

    server = FTPServer(("127.0.0.1", args.port), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
