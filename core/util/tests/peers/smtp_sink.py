# An SMTP server for the mail tests: stores each accepted message as NNNN.data (the bytes as
# received, dot-stuffing removed) and NNNN.envelope (sender, then one recipient a line), the
# envelope written last. Arguments: port, output folder, recipients to refuse (comma list).
import os
import sys
import time

from aiosmtpd.controller import Controller

port = int(sys.argv[1])
folder = sys.argv[2]
refused = set(filter(None, sys.argv[3].split(","))) if len(sys.argv) > 3 else set()


class Handler:
    count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in refused:
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        base = os.path.join(folder, "%04d" % Handler.count)
        with open(base + ".data", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".tmp", "w") as f:
            f.write(envelope.mail_from + "\n" + "".join(r + "\n" for r in envelope.rcpt_tos))
        os.rename(base + ".tmp", base + ".envelope")
        return "250 Message accepted"


controller = Controller(Handler(), hostname="127.0.0.1", port=port)
controller.start()
print("ready", flush=True)
while True:
    time.sleep(3600)
