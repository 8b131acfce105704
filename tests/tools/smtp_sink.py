#!/usr/bin/python3
"""A local SMTP server for tests: stores every message it accepts.

Usage: smtp_sink.py FOLDER [--starttls CERT KEY]

Listens on a free port of 127.0.0.1 and writes that port number to
FOLDER/port. Each accepted message becomes a folder FOLDER/msg-N (renamed
into place when complete) holding: helo (the EHLO/HELO name), mail_from,
rcpt_tos (one per line), raw.eml, header_names (one per line, in order),
subject (decoded), to, from, body (the decoded first text/plain part) and
attachments/NAME (each attachment's decoded bytes).
Recipients that begin with "refuse" are refused with 550; at a recipient
that begins with "drop" the server closes the connection without a reply.
Two recipients make the server stall, to try a client's abort: at one
that begins with "stall" the server does not answer RCPT (so DATA never
comes); with one that begins with "slow" it takes the whole message and
does not answer the final dot. While it stalls it holds FOLDER/stalled-rcpt
or FOLDER/stalled-data; when the client closes the connection meanwhile it
writes FOLDER/closed-rcpt or FOLDER/closed-data, and the message is not kept.
With --starttls the server offers STARTTLS with that certificate and
writes FOLDER/starttls when a client asks for it.
"""
import asyncio
import email
import email.header
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP

FOLDER = sys.argv[1]
counter = 0
STALL_SECONDS = 120  # far longer than any test waits for the client's abort


def write(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)


def decoded(value):
    if value is None:
        return ""
    return str(email.header.make_header(email.header.decode_header(value)))


async def stall(step):
    """Holds the reply; True when the client closed the connection meanwhile."""
    write(os.path.join(FOLDER, "stalled-" + step), "")
    try:
        await asyncio.sleep(STALL_SECONDS)
    except asyncio.CancelledError:
        write(os.path.join(FOLDER, "closed-" + step), "")
        raise
    return False


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("stall"):
            await stall("rcpt")
        if address.lower().startswith("drop"):
            server.transport.close()
            return "421 4.4.2 closing"  # written to a closed transport: never sent
        if address.lower().startswith("refuse"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global counter
        if any(r.lower().startswith("slow") for r in envelope.rcpt_tos):
            await stall("data")
        counter += 1
        final = os.path.join(FOLDER, "msg-%d" % counter)
        tmp = final + ".tmp"
        os.makedirs(os.path.join(tmp, "attachments"))
        raw = envelope.original_content or envelope.content
        write(os.path.join(tmp, "raw.eml"), raw)
        write(os.path.join(tmp, "helo"), session.host_name or "")
        write(os.path.join(tmp, "mail_from"), envelope.mail_from or "")
        write(os.path.join(tmp, "rcpt_tos"), "\n".join(envelope.rcpt_tos))
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        write(os.path.join(tmp, "header_names"), "\n".join(msg.keys()))
        write(os.path.join(tmp, "subject"), decoded(msg.get("Subject")))
        write(os.path.join(tmp, "to"), msg.get("To") or "")
        write(os.path.join(tmp, "from"), msg.get("From") or "")
        body = None
        for part in msg.walk():
            if part.is_multipart():
                continue
            name = part.get_filename()
            payload = part.get_payload(decode=True) or b""
            if name:
                write(os.path.join(tmp, "attachments", os.path.basename(name)), payload)
            elif body is None and part.get_content_type() == "text/plain":
                body = payload
        write(os.path.join(tmp, "body"), body or b"")
        os.rename(tmp, final)
        return "250 Message accepted"


class RecordingSMTP(SMTP):
    async def smtp_STARTTLS(self, arg):
        write(os.path.join(FOLDER, "starttls"), "")
        return await super().smtp_STARTTLS(arg)


async def main():
    tls = None
    if len(sys.argv) == 5 and sys.argv[2] == "--starttls":
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[3], sys.argv[4])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: RecordingSMTP(Handler(), hostname="sink.test", decode_data=False, tls_context=tls,
                              require_starttls=False), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    write(os.path.join(FOLDER, "port.tmp"), str(port))
    os.rename(os.path.join(FOLDER, "port.tmp"), os.path.join(FOLDER, "port"))
    await server.serve_forever()


asyncio.run(main())
