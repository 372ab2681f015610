# The standard library's e-mail package on the other side of the MIME tests.
#   parse FILE: prints "header<TAB>name<TAB>value" for the top-level headers, then one line
#     "part<TAB>content type<TAB>file name<TAB>hex of the decoded payload" for each leaf part.
#   compose FILE ATTACHMENT: writes a message with a text body and the attachment (CR LF lines).
import email
import email.policy
import sys
from email.message import EmailMessage

mode, path = sys.argv[1], sys.argv[2]
if mode == "parse":
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.compat32)
    for name, value in message.items():
        print("header\t%s\t%s" % (name, value))
    for part in message.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        print("part\t%s\t%s\t%s" % (part.get_content_type(), part.get_filename() or "",
                                    payload.hex()))
else:
    message = EmailMessage()
    message["From"] = "Ann Example <ann@example.org>"
    message["To"] = "bob@example.org, \"Carl, C.\" <carl@example.org>"
    message["Subject"] = "Pages of the lesson"
    message["Date"] = "Tue, 05 Mar 2024 09:07:03 +0900"
    message.set_content("See the attached page.\n.A line with a leading dot\n")
    with open(sys.argv[3], "rb") as f:
        data = f.read()
    message.add_attachment(data, maintype="application", subtype="octet-stream",
                           filename="page 1.bin")
    with open(path, "wb") as f:
        f.write(message.as_bytes(policy=email.policy.SMTP))
