"""Packs a project folder into one archive file and unpacks it again.

The program calls archiveAdd(folder, archive, progress) to export and
archiveExt(archive, folder, progress) to import; progress(maximum, position)
reports how far the job is. Both return True on success and False otherwise.
"""

import os
import zipfile


def _entries(folder, skip):
    """Every folder and file under `folder`, folders first in walking order."""
    entries = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in dirs:
            entries.append((os.path.join(root, name), True))
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.abspath(path) not in skip:
                entries.append((path, False))
    return entries


def _new_file(folder):
    """A new empty file in `folder` that the archive is written to before it takes its name.

    Made with the mode any saved file gets (the user's umask applies), not a private one.
    """
    while True:
        path = os.path.join(folder, ".nxp-" + os.urandom(6).hex())
        try:
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
            return path
        except FileExistsError:
            continue


def archiveAdd(folder, archive, progress):
    folder = os.path.abspath(folder)
    archive = os.path.abspath(archive)
    if not os.path.isdir(folder):
        return False
    target_dir = os.path.dirname(archive) or "."
    try:
        temporary = _new_file(target_dir)
    except OSError:
        return False
    try:
        # The archive never packs itself, nor the file it is being written to.
        entries = _entries(folder, {archive, os.path.abspath(temporary)})
        total = len(entries)
        progress(total, 0)
        with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as out:
            for position, (path, _) in enumerate(entries, 1):
                name = os.path.relpath(path, folder).replace(os.sep, "/")
                # Folders and files alike keep their type and the user's modes, so that any
                # unpacking tool makes folders that can be entered.
                out.write(path, name)
                progress(total, position)
        os.replace(temporary, archive)
        return True
    except Exception:
        if os.path.exists(temporary):
            os.remove(temporary)
        return False


def _member_target(folder, name):
    """Where a member goes, or None when it would leave the folder."""
    if not name or name.startswith("/") or name.startswith("\\") or ":" in name:
        return None
    parts = name.replace("\\", "/").split("/")
    if any(part == ".." for part in parts):
        return None
    target = os.path.abspath(os.path.join(folder, *[p for p in parts if p not in ("", ".")]))
    if os.path.commonpath([target, folder]) != folder:
        return None
    return target


def archiveExt(archive, folder, progress):
    folder = os.path.abspath(folder)
    try:
        with zipfile.ZipFile(archive) as source:
            members = source.infolist()
            # Every member is checked before anything is written.
            targets = []
            for member in members:
                target = _member_target(folder, member.filename)
                if target is None:
                    return False
                targets.append(target)
            total = len(members)
            progress(total, 0)
            os.makedirs(folder, exist_ok=True)
            for position, (member, target) in enumerate(zip(members, targets), 1):
                if member.is_dir():
                    os.makedirs(target, exist_ok=True)
                else:
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with source.open(member) as data, open(target, "wb") as out:
                        while True:
                            block = data.read(1 << 16)
                            if not block:
                                break
                            out.write(block)
                progress(total, position)
        return True
    except Exception:
        return False
