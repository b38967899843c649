"""Records written and read here, independently of the library: header
files, signal files in formats 16 and 212, annotation files; and the viewer
run as a server on them."""
import os
import re
import select
import signal
import subprocess
import time


def write_header(directory, name, frequency, frames, signals, file_name=None, record_name=None):
    """signals: (gain token, description) per signal, e.g. ("200(10)/mV", "lead I")."""
    fmt = signals[0][2] if len(signals[0]) > 2 else 16
    lines = [f"{record_name or name} {len(signals)} {frequency} {frames}"]
    for gain, description, *_ in signals:
        lines.append(f"{file_name or name + '.dat'} {fmt} {gain} 12 0 0 0 0 {description}")
    with open(os.path.join(directory, name + ".hea"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_16(path, frames):
    with open(path, "wb") as f:
        f.write(b"".join(v.to_bytes(2, "little", signed=True) for frame in frames for v in frame))


def write_212(path, frames):
    samples = [v for frame in frames for v in frame]
    if len(samples) % 2:
        samples.append(0)
    out = bytearray()
    for a, b in zip(samples[0::2], samples[1::2]):
        a &= 0xFFF
        b &= 0xFFF
        out += bytes((a & 0xFF, ((a >> 8) & 0x0F) | ((b >> 4) & 0xF0), b & 0xFF))
    with open(path, "wb") as f:
        f.write(out)


def read_frames(path, fmt, signals):
    """Every whole frame of a signal file (one sample per signal), decoded here."""
    with open(path, "rb") as f:
        data = f.read()
    if fmt == 16:
        samples = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]
    else:
        samples = []
        for i in range(0, len(data) - 2, 3):
            b0, b1, b2 = data[i], data[i + 1], data[i + 2]
            for v in (b0 | ((b1 & 0x0F) << 8), b2 | ((b1 & 0xF0) << 4)):
                samples.append(v - 4096 if v & 0x800 else v)
    return [samples[k * signals:(k + 1) * signals] for k in range(len(samples) // signals)]


def annotation_words(annotations):
    """Annotation file bytes: (frame, code, aux) in time order; long gaps take a time skip."""
    out, time_now = bytearray(), 0

    def word(w):
        out.extend(w.to_bytes(2, "little"))

    for frame, code, aux in annotations:
        gap = frame - time_now
        if gap > 1023:
            word(59 << 10)
            skip = gap.to_bytes(4, "big", signed=True)
            out.extend(bytes((skip[1], skip[0], skip[3], skip[2])))
            gap = 0
        word((code << 10) | gap)
        time_now = frame
        if aux:
            text = aux.encode("latin-1")
            word((63 << 10) | len(text))
            out.extend(text + (b"\0" if len(text) % 2 else b""))
    word(0)
    return bytes(out)


class Server:
    """`tavo view DIR --port PORT` (any free port by default) as a child process, its address read from what it prints."""

    def __init__(self, tavo, directory, port=0):
        self.process = subprocess.Popen([tavo, "view", directory, "--port", str(port)], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline() if ready else ""
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.process.kill()
            raise AssertionError(f"tavo view printed no address: {line!r} {self.process.stderr.read()}")
        self.port = int(match.group(1))
        self.url = f"http://127.0.0.1:{self.port}"

    def stop(self, how=signal.SIGTERM):
        """Stops the server with a signal; its exit status and standard error."""
        self.process.send_signal(how)
        try:
            _, err = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
        return self.process.returncode, err


def wait_until(predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
