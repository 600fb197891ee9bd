#!/usr/bin/env python3
"""The kiosk booted in QEMU and looked at as an operator and a technician would.

tests/vm/boot-kiosk makes the image and runs this. The machine's COM1 is a pseudo-terminal
served by cardreader-sim; keys go in and screenshots come out through QMP; the console's text
and colours are read from /dev/vcsu1 and /dev/vcsa1 through the agent on a virtio port
(tests/vm/vm-agent), which also runs the technician's commands; the PC speaker is recorded to a
WAV file. Three boots of the same image: a VGA text console without a locale, a mode-setting
console of 1280x800 with a French locale, and one of 1920x1080, where the package is removed at
the end. The first two end with a power cut during a validation, which the next one looks at
(the site's files in step, the ledger whole); the second walks through the menu with two cards
for the ledger and the manager's report. Only the standard library: this runs on the host.
"""

import argparse
import array
import base64
import csv
import io
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import wave
import zlib

# The Linux console's default palette, by the attribute's colour number (VGA order).
PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
           (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
YELLOW_ON_BROWN = 0x6E  # the title bars, the boxes and the active field
BOOT_DEADLINE = 600     # seconds; a TCG boot takes about 45 on an idle machine
DEADLINE = 60           # for a screen after a key
# systemd-analyze security's overall exposure of the kiosk's unit (10 is unconfined): the figure
# the unit reached, which a change may lower, never raise.
EXPOSURE_LIMIT = 0.4
KERNEL_MESSAGES_CONSOLE = 12  # where the kiosk sends the kernel's messages while it runs
HOME = "/var/lib/cardstation"  # the installation directory
LEDGER_COLUMNS = 16


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"ok: {what}", flush=True)


def wait_until(probe, what, deadline=DEADLINE, every=0.5):
    """Calls probe until it returns something true, and returns that; fails after deadline."""
    end = time.monotonic() + deadline
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"{what}: not seen within {deadline} s")
        time.sleep(every)


class Screen:
    """A console's cells as /dev/vcsa (header, then character and attribute bytes) and
    /dev/vcsu (one UTF-32 code point a cell) give them."""

    def __init__(self, vcsa, vcsu):
        self.rows, self.columns = vcsa[0], vcsa[1]
        self.cursor = (vcsa[3], vcsa[2])  # (row, column)
        cells = self.rows * self.columns
        self.attributes = vcsa[4 + 1:4 + 2 * cells:2]
        points = struct.unpack(f"<{cells}I", vcsu[:4 * cells])
        text = "".join(chr(p) if p else " " for p in points)
        self.lines = [text[r * self.columns:(r + 1) * self.columns] for r in range(self.rows)]

    def text(self):
        return "\n".join(self.lines)

    def attribute(self, row, column):  # from 0
        return self.attributes[row * self.columns + column]

    def find(self, text):
        """(row, column) of text's first place, or None."""
        for row, line in enumerate(self.lines):
            if text in line:
                return row, line.index(text)
        return None


class Agent:
    def __init__(self, path):
        self.path = path
        self.connection = None
        self.pending = b""

    def connect(self):
        self.connection = socket.socket(socket.AF_UNIX)
        self.connection.connect(self.path)

    def run(self, command, deadline=120):
        """Runs command in the machine; returns (status, output bytes)."""
        self.connection.settimeout(deadline)
        self.connection.sendall(command.encode() + b"\n")
        while b"\n" not in self.pending:
            try:
                data = self.connection.recv(65536)
            except TimeoutError:
                raise Failure(f"the agent did not answer {command!r} within {deadline} s")
            if not data:
                raise Failure("the agent's port closed")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        status, _, output = line.partition(b" ")
        return int(status), base64.b64decode(output)

    def output_bytes(self, command):
        status, output = self.run(command)
        if status != 0:
            raise Failure(f"{command!r} failed ({status}): {output.decode(errors='replace')}")
        return output

    def output(self, command):
        return self.output_bytes(command).decode(errors="replace")


class Qmp:
    def __init__(self, path):
        self.connection = socket.socket(socket.AF_UNIX)
        self.connection.connect(path)
        self.reader = self.connection.makefile("rb")
        self.answer()  # the greeting
        self.execute("qmp_capabilities")

    def answer(self):
        while True:
            message = json.loads(self.reader.readline())
            if "event" not in message:
                return message

    def execute(self, command, **arguments):
        self.connection.sendall(json.dumps({"execute": command, "arguments": arguments}).encode())
        answer = self.answer()
        if "error" in answer:
            raise Failure(f"QMP {command}: {answer['error']}")
        return answer.get("return")


KEY_NAMES = {"\n": "ret", "\x1b": "esc", " ": "spc", "\t": "tab"}


class Machine:
    """One boot of the image, with its simulator on COM1 and its recording of the speaker."""

    def __init__(self, options, name, screen_size=None, kernel_options=""):
        self.options = options
        self.name = name
        self.run_dir = os.path.join(options.run, name)
        shutil.rmtree(self.run_dir, ignore_errors=True)
        os.makedirs(self.run_dir)
        self.file = lambda leaf: os.path.join(self.run_dir, leaf)
        display = "VGA" + (f",xres={screen_size[0]},yres={screen_size[1]}" if screen_size else "")
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-smp", "2", "-m", "1024", "-nodefaults",
            "-display", "none", "-no-reboot",
            "-kernel", options.kernel, "-initrd", options.initrd,
            "-append", f"root=/dev/vda rw console=hvc0 console=tty0 quiet {kernel_options}",
            "-drive", f"file={options.image},format=raw,if=virtio",
            "-device", display,
            # COM1 on a pseudo-terminal of QEMU's own: its UART then shows CTS, DSR and CD up,
            # as a reader's cable does (through a host tty, QEMU would copy that tty's lines,
            # which a pseudo-terminal has not).
            "-chardev", "pty,id=com1", "-serial", "chardev:com1",
            "-audiodev", f"wav,id=speaker,path={self.file('speaker.wav')}",
            "-machine", "pc,pcspk-audiodev=speaker",
            "-qmp", f"unix:{self.file('qmp')},server=on,wait=off",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=agent,path={self.file('agent')},server=on,wait=off",
            "-device", "virtserialport,chardev=agent,name=org.cardstation.agent",
            "-chardev", f"file,id=log,path={self.file('console.log')}",
            "-device", "virtconsole,chardev=log",
        ]
        self.started = time.monotonic()
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                     stdout=open(self.file("qemu.log"), "w"),
                                     stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(self.file("qmp")) or self.qemu.poll() is not None,
                   "QEMU's monitor", 30, 0.05)
        if self.qemu.poll() is not None:
            raise Failure(f"QEMU did not start: {open(self.file('qemu.log')).read()}")
        self.qmp = Qmp(self.file("qmp"))
        self.agent = Agent(self.file("agent"))
        self.agent.connect()
        self.agent.run("true", BOOT_DEADLINE)  # answered once the machine has booted
        com1 = [c["filename"] for c in self.qmp.execute("query-chardev") if c["label"] == "com1"]
        self.simulator_log = open(self.file("reader.log"), "w")
        self.simulator = subprocess.Popen(
            [options.simulator, "--device", com1[0].removeprefix("pty:"), "--deck", options.deck,
             "--control", self.file("control")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.simulator_log)

    # ---- what the operator sees and types

    def screen(self, tty=1):
        """The console's cells, read in one go; again when the console changed size between
        its two files (a font being set), or when the console does not exist for now (a kiosk
        starting, whose console systemd deallocates before the station opens it)."""
        def probe():
            status, both = self.agent.run(f"cat /dev/vcsa{tty} /dev/vcsu{tty}")
            if status != 0:
                return None
            cells = both[0] * both[1]
            vcsa, vcsu = both[:4 + 2 * cells], both[4 + 2 * cells:]
            return Screen(vcsa, vcsu) if len(vcsu) == 4 * cells else None
        return wait_until(probe, f"tty{tty} read whole", DEADLINE, 0.1)

    def wait_for(self, text, deadline=DEADLINE, tty=1):
        """The screen once it shows text."""
        def probe():
            screen = self.screen(tty)
            return screen if text in screen.text() else None
        try:
            return wait_until(probe, f"{text!r} on tty{tty}", deadline)
        except Failure:
            print(self.screen(tty).text())
            raise

    def wait_for_screen(self, accept, what, deadline=DEADLINE):
        """The screen once accept(its text) holds."""
        def probe():
            screen = self.screen()
            return screen if accept(screen.text()) else None
        return wait_until(probe, what, deadline)

    def tell_reader(self, command):
        """A command of the simulator's control FIFO, such as "choose 4"."""
        wait_until(lambda: os.path.exists(self.file("control")), "the simulator's FIFO", 30, 0.05)
        with open(self.file("control"), "w") as fifo:
            fifo.write(command + "\n")

    def type(self, keys):
        for key in keys:
            name = KEY_NAMES.get(key, key.lower())
            codes = [{"type": "qcode", "data": name}]
            if key.isupper():
                codes.insert(0, {"type": "qcode", "data": "shift"})
            self.qmp.execute("send-key", keys=codes)

    def screenshot(self, leaf):
        """The screen as QEMU shows it: (width, height, RGB bytes), kept as leaf.png."""
        ppm = self.file(leaf + ".ppm")
        self.qmp.execute("screendump", filename=ppm)
        with open(ppm, "rb") as f:
            data = f.read()
        magic, width, height, _, pixels = data.split(maxsplit=4)
        assert magic == b"P6"
        width, height = int(width), int(height)
        write_png(os.path.join(self.options.shots, leaf + ".png"), width, height, pixels)
        os.remove(ppm)
        return width, height, pixels

    # ---- the end of a boot

    def power_off(self):
        self.stop_simulator()  # before its line goes away with QEMU
        self.agent.run("systemctl --no-block poweroff")
        try:
            self.qemu.wait(BOOT_DEADLINE)
        except subprocess.TimeoutExpired:
            self.qemu.kill()
            self.qemu.wait()
            raise Failure(f"{self.name}: the machine did not power off")

    def cut_power(self):
        """The PC's power cut: QEMU ends at once, and what the machine had not written to its
        disk is lost."""
        self.qmp.connection.sendall(json.dumps({"execute": "quit"}).encode())
        try:
            self.qemu.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name}: QEMU did not quit")
        self.stop_simulator()

    def stop_simulator(self):
        if self.simulator.poll() is None:
            self.simulator.send_signal(signal.SIGTERM)
            try:
                self.simulator.wait(30)
            except subprocess.TimeoutExpired:
                self.simulator.kill()
                self.simulator.wait()
                raise Failure("the simulator did not end on SIGTERM")

    def kill(self):
        self.stop_simulator()
        if self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                   0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def alike(colour, expected):
    """The VGA's palette holds 6 bits a primary: 170 shows as 168."""
    return all(abs(a - b) <= 4 for a, b in zip(colour, expected))


def cells_as_drawn(screen, shot):
    """Cells of the screenshot drawn in other colours than their attribute's foreground and
    background: [(row, column, attribute, colours seen)]. Cells are laid from the top left, as
    large as the screen allows."""
    width, height, pixels = shot
    cell_width, cell_height = width // screen.columns, height // screen.rows
    wrong = []
    for row in range(screen.rows):
        for column in range(screen.columns):
            attribute = screen.attribute(row, column)
            allowed = {PALETTE[attribute & 0x0F], PALETTE[(attribute >> 4) & 0x07]}
            seen = set()
            for y in range(row * cell_height, (row + 1) * cell_height):
                start = (y * width + column * cell_width) * 3
                line = pixels[start:start + cell_width * 3]
                seen.update(zip(line[0::3], line[1::3], line[2::3]))
            if not all(any(alike(colour, a) for a in allowed) for colour in seen):
                wrong.append((row, column, attribute, seen))
    return wrong


def check_colours(machine, screen, leaf, what):
    """The title bar's yellow on brown as the kernel holds it and as the screen shows it, and
    every cell of the screenshot in its attribute's colours."""
    title = screen.find("<  PROGRAMMATION  >")
    check(title is not None, f"{what}: the programming form is shown")
    bar = [screen.attribute(title[0], c) for c in range(screen.columns)]
    check(bar.count(YELLOW_ON_BROWN) == 80,
          f"{what}: the title bar is yellow on brown (attribute 0x6E) in vcsa")
    shot = machine.screenshot(leaf)
    wrong = cells_as_drawn(screen, shot)
    check(not wrong, f"{what}: the screenshot draws every cell in its attribute's colours"
          + (f" (first wrong: {wrong[:3]})" if wrong else ""))
    width, height, pixels = shot
    colours = set(zip(pixels[0::3], pixels[1::3], pixels[2::3]))
    check(any(alike(c, PALETTE[14]) for c in colours) and
          any(alike(c, PALETTE[6]) for c in colours),
          f"{what}: the screenshot shows yellow {PALETTE[14]} and brown {PALETTE[6]}")
    return shot


def font_of(machine, tty):
    """(glyphs, width, height) of a console's font, as the kernel tells it ("8x16x256")."""
    width, height, glyphs = machine.agent.output(f"showconsolefont -C /dev/tty{tty} -i").split("x")
    return int(glyphs), int(width), int(height)


def console_setup_font(machine):
    return machine.agent.output(
        "grep -o '[A-Za-z0-9]*-[A-Za-z0-9]*\\.psf' /etc/console-setup/cached_setup_font.sh "
        "| head -n 1").strip()


def kernel_console(machine):
    """The virtual console the kernel writes its messages on (0: the one shown), as TIOCLINUX's
    subcode 17 tells it."""
    return int(machine.agent.output(
        "perl -e 'open(my $c, \"<\", \"/dev/tty0\") or die; my $r = pack(\"C\", 17); "
        "ioctl($c, 0x541C, $r) or die; print unpack(\"C\", $r)'"))


def kernel_message(machine, text):
    """A message of the kernel at a level every console shows, despite quiet (critical)."""
    machine.agent.output(f"echo '<2>{text}' >/dev/kmsg")


def cells_changed(screen, before, after):
    """Cells of two screenshots of the same screen drawn differently, but the cursor's, which
    blinks: [(row, column)]."""
    width, height, first = before
    second = after[2]
    cell_width, cell_height = width // screen.columns, height // screen.rows
    changed = []
    for row in range(screen.rows):
        for column in range(screen.columns):
            if (row, column) == screen.cursor:
                continue
            for y in range(row * cell_height, (row + 1) * cell_height):
                start = (y * width + column * cell_width) * 3
                if first[start:start + cell_width * 3] != second[start:start + cell_width * 3]:
                    changed.append((row, column))
                    break
    return changed


def kernel_messages_kept_off(machine, leaf, what):
    """A kernel message while the station shows a screen: written on the kernel's own console,
    and tty1 unchanged, as the kernel holds it and as the screen shows it."""
    before = machine.screen()
    shot = machine.screenshot(leaf)
    marker = f"kernel message during {what}"
    kernel_message(machine, marker)
    machine.wait_for(marker, DEADLINE, KERNEL_MESSAGES_CONSOLE)
    after = machine.screen()
    check(after.lines == before.lines and after.attributes == before.attributes,
          f"{what}: a kernel message went to tty{KERNEL_MESSAGES_CONSOLE}, tty1's cells unchanged")
    changed = cells_changed(before, shot, machine.screenshot(leaf + "-after-kernel-message"))
    check(not changed, f"{what}: the screenshot is unchanged after a kernel message"
          + (f" (cells changed: {changed[:5]})" if changed else ""))


def exposure(machine):
    """systemd-analyze security's overall exposure of the running kiosk."""
    text = machine.agent.output("systemd-analyze security --no-pager cardstation@tty1.service")
    last = text.strip().splitlines()[-1]
    # "→ Overall exposure level for cardstation@tty1.service: 0.8 SAFE 😀"
    return float(last.split(": ")[1].split()[0]), text


def log_in(machine, code):
    machine.wait_for("CODE D'ACCES: ----")
    machine.type(code)
    machine.wait_for("APPUYER sur une TOUCHE")
    machine.type("\n")
    machine.wait_for("LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES")
    machine.type("\n")
    return machine.wait_for("AIDE: Sélection rubriques.")


def station_runs(machine):
    """The kiosk's run: its invocation, as systemd numbers each start."""
    return machine.agent.output(
        "systemctl show -P InvocationID cardstation@tty1.service").strip()


def access_prompt_after(machine, keys, what):
    before = station_runs(machine)
    machine.type(keys)
    wait_until(lambda: station_runs(machine) not in ("", before), f"{what}: a new run")
    machine.wait_for("CODE D'ACCES: ----")
    check(True, f"{what}: the station starts again at the access prompt")


# ---- the speaker's tones


def tones(path):
    """The tones of a recording: [(start seconds, length seconds, frequency Hz)], found from the
    times the wave crosses its middle level."""
    with wave.open(path) as recording:
        rate, channels, width = (recording.getframerate(), recording.getnchannels(),
                                 recording.getsampwidth())
        frames = recording.readframes(recording.getnframes())
    if width != 2:
        raise Failure(f"the recording has {width}-byte samples")
    samples = array.array("h", frames)[::channels]
    if not samples:
        return []
    middle = (max(samples) + min(samples)) / 2
    if max(samples) - min(samples) < 1000:
        return []
    crossings = [i for i in range(1, len(samples))
                 if (samples[i - 1] < middle) != (samples[i] < middle)]
    found = []
    start = 0
    # A tone is a run of crossings at one steady spacing; a pause or a new spacing ends it.
    for i in range(1, len(crossings) + 1):
        if i < len(crossings):
            gap = crossings[i] - crossings[i - 1]
            run = crossings[start:i]
            if len(run) < 3:
                typical = gap if len(run) < 2 else run[-1] - run[-2]
                if abs(gap - typical) <= 0.1 * typical + 1:
                    continue
            else:
                # Tighter than the 10 % between the alarm's 500 and 550 Hz, which the recording
                # may hold with no pause between them (it holds only the speaker's sound).
                typical = (run[-1] - run[0]) / (len(run) - 1)
                if abs(gap - typical) <= 0.06 * typical:
                    continue
        run = crossings[start:i]
        if len(run) >= 5:
            half_periods = (run[-1] - run[0]) / (len(run) - 1)
            found.append((run[0] / rate, (run[-1] - run[0]) / rate, rate / (2 * half_periods)))
        start = i
    return found


def near(frequency, expected):
    return abs(frequency - expected) <= 0.03 * expected


# ---- the boots


def text_console(options):
    """A VGA text console, 80x25, and no locale: console-setup's own font has 512 glyphs."""
    machine = Machine(options, "text-console", kernel_options="nomodeset")
    try:
        machine.wait_for("CODE D'ACCES: ----", BOOT_DEADLINE)
        options.figures["boot to the access prompt (text console)"] = (
            f"{time.monotonic() - machine.started:.0f} s")
        check(True, "text console: the kiosk shows the access prompt after boot")
        chosen = console_setup_font(machine)
        check(chosen == "Uni2-Fixed16.psf", f"console-setup chose Uni2-Fixed16 ({chosen})")
        check(font_of(machine, 1) == (256, 8, 16), "the kiosk's tty1 has a font of 256 glyphs, 8x16")
        machine.screenshot("text-console-access-prompt")

        access_prompt_after(machine, "9999", "a wrong access code")

        screen = log_in(machine, options.code)
        check(screen.rows == 25 and screen.columns == 80, "the text console is 80x25")
        check("Lecteur Carte: V1.02" in screen.text(),
              "the station identified the reader on COM1 (CARDSTATION_PORT=1)")
        # The confined station makes the port's lock file, as programs that share serial ports do.
        check(machine.agent.run("test -f /run/lock/LCK..ttyS0")[0] == 0,
              "the station holds the lock file /run/lock/LCK..ttyS0 of its port")
        kernel_messages_kept_off(machine, "text-console-main", "the main screen")
        check(kernel_console(machine) == KERNEL_MESSAGES_CONSOLE,
              f"the kernel writes its messages on tty{KERNEL_MESSAGES_CONSOLE} while the kiosk runs")
        another_kiosk_comes_and_goes(machine)
        check_exposure(machine, options)
        program_a_card(machine, options)
        read_a_blank_card(machine)
        report_of_the_walk(machine)
        access_prompt_after(machine, "q", "Q")
        # The next boot's locale is French, with console-setup's character set for western
        # Europe, as a French installation has it (under UTF-8, console-setup's own guess
        # stays Uni2 whatever the locale).
        machine.agent.output("update-locale LANG=fr_FR.UTF-8 && "
                             "sed -i 's/^CODESET=.*/CODESET=\"Lat15\"/' /etc/default/console-setup")
        log_in(machine, options.code)
        power_cut_during_validation(machine, options)
    finally:
        machine.kill()
    found = tones(machine.file("speaker.wav"))
    options.figures["tones (text console)"] = ", ".join(f"{f:.1f} Hz {d * 1000:.0f} ms"
                                                        for _, d, f in found)
    frequencies = [f for _, _, f in found]
    alarm = any(near(a, 500) and near(b, 550) and near(c, 500)
                for a, b, c in zip(frequencies, frequencies[1:], frequencies[2:]))
    check(alarm, f"the alarm's 500, 550, 500 Hz on the speaker ({options.figures['tones (text console)']})")
    check(any(near(f, 110) for f in frequencies), "the refusal's 110 Hz on the speaker")


def program_a_card(machine, options):
    """A client card programmed with the next number: the reader's deck, the site file and the
    log say so. A letter in a digit field is refused with the low tone."""
    number = read_site_number(machine)
    screen = open_form(machine)
    check_colours(machine, screen, "text-console-form", "text console, Uni2 without a locale")
    machine.type("x")  # refused: the low tone
    for field in ("1234", "5678", "", "045"):  # old code, new code, number, unit duration
        machine.type(field + "\n")
    machine.type("\n")  # the button; the simulator puts its card in by itself
    machine.wait_for("PROGRAMMATION EFFECTUER")
    machine.screenshot("text-console-programmed")
    # The simulator takes the card out by itself, and the form comes back.
    wait_until(lambda: "PROGRAMMATION EFFECTUER" not in machine.screen().text(), "the form again")
    card = f"type=CLIENT code=5678 number={number:03d} duration=045"
    wait_until(lambda: card in open(options.deck).read(), "the programmed card in the deck")
    check(True, f"the simulator's deck holds the card programmed: {card}")
    check(read_site_number(machine) == number + 1, "CARTES.DAT holds the next card's number")
    # Each line of the log holds the number the site file holds after the validation.
    log = machine.agent.output("iconv -f CP850 /var/lib/cardstation/MEM.DAT")
    check(f"N°:{number + 1:03d}    Unité:045s" in log,
          f"MEM.DAT logs the validation: {log.strip()!r}")
    leave_form(machine)


def read_a_blank_card(machine):
    """A blank card read: the station waits for it, a kernel message meanwhile staying off its
    screen; then the notice, with the alarm."""
    machine.tell_reader("auto off")
    machine.tell_reader("choose 4")
    machine.type("l")
    machine.wait_for("la carte dans le lecteur")
    kernel_messages_kept_off(machine, "text-console-reader-wait", "a reader wait")
    machine.tell_reader("insert")
    machine.wait_for("TYPE DE CARTE INCONNU OU VIERGE")
    machine.screenshot("text-console-blank-card")
    machine.type("\n")
    machine.tell_reader("remove")
    machine.wait_for("AIDE: Sélection rubriques.")
    machine.tell_reader("auto on")


def report_of_the_walk(machine):
    """The manager's report of what the kiosk did: the client card programmed and the blank card
    read, and an audit of the ledger against MEM.DAT that finds nothing."""
    status, output = machine.agent.run("cardstation-report --json")
    try:
        report = json.loads(output)
    except ValueError:
        raise Failure(f"cardstation-report --json gave no JSON (status {status}): {output!r}")
    total = report["total"]
    done = {name: count for name, count in total.items() if count}
    check(done == {"programmed_client": 1, "reads": 1},
          f"cardstation-report counts the card programmed and the card read: {done}")
    found = {name: check_["details"] for name, check_ in report["installations"][0]["audit"].items()
             if check_["count"]}
    check(status == 0 and not found, f"cardstation-report's audit finds nothing (status {status}) {found}")


def another_kiosk_comes_and_goes(machine):
    """A second kiosk, on tty3, started and stopped: the first one's console stays clean."""
    machine.agent.output("systemctl start cardstation@tty3.service")
    machine.wait_for("CODE D'ACCES: ----", DEADLINE, 3)
    machine.agent.output("systemctl stop cardstation@tty3.service")
    check(kernel_console(machine) == KERNEL_MESSAGES_CONSOLE,
          "a second kiosk's end leaves the kernel's messages off the first one's console")


def check_exposure(machine, options):
    score, text = exposure(machine)
    options.figures["systemd-analyze security cardstation@tty1.service"] = f"{score}"
    if score > EXPOSURE_LIMIT:
        print(text)
    check(score <= EXPOSURE_LIMIT, f"the kiosk's exposure is {score}, at most {EXPOSURE_LIMIT}")


def read_site_number(machine):
    text = machine.agent.output("cardstation-setup --show")
    for line in text.splitlines():
        if "number" in line.lower() or "numéro" in line.lower():
            digits = "".join(ch for ch in line if ch.isdigit())
            if digits:
                return int(digits)
    raise Failure(f"no card number in cardstation-setup --show: {text}")


def open_form(machine):
    machine.type("p")
    machine.wait_for("2 - CARTE CLIENT")
    machine.type("2")
    return machine.wait_for("Ancien  code")


def leave_form(machine):
    machine.type("\x1b")
    return machine.wait_for("AIDE: Sélection rubriques.")


def mode_setting(options, size, name, before=None, after=None, end=Machine.power_off):
    machine = Machine(options, name, screen_size=size)
    try:
        screen = machine.wait_for("CODE D'ACCES: ----", BOOT_DEADLINE)
        options.figures[f"boot to the access prompt ({name})"] = (
            f"{time.monotonic() - machine.started:.0f} s")
        if before:
            before(machine, screen)
        screen = log_in(machine, options.code)
        if after:
            after(machine, screen)
        end(machine)
    finally:
        machine.kill()


def french_locale(options):
    """1280x800 on a mode-setting console with a French locale: console-setup's font is
    Lat15-Fixed16, and the kiosk's, Lat15-Terminus32x16, makes the console 80x25 exactly."""
    def before(machine, screen):
        check_site_files(machine, options, "after the first power cut")
        chosen = console_setup_font(machine)
        check(chosen == "Lat15-Fixed16.psf", f"French locale: console-setup chose Lat15-Fixed16 ({chosen})")
        check(font_of(machine, 1) == (256, 16, 32), "the kiosk's tty1 has Terminus 16x32, 256 glyphs")
        check((screen.columns, screen.rows) == (80, 25), "1280x800 with 16x32 cells: 80x25")

    def after(machine, screen):
        machine.screenshot("mode-setting-1280x800-main")
        shot = check_colours(machine, open_form(machine), "mode-setting-1280x800-form",
                             "1280x800, French")
        check(shot[:2] == (1280, 800), "the screenshot is 1280x800")
        leave_form(machine)
        walk_through_the_menu(machine, options)
        check_ledger_appended(machine, "after the first power cut and the walk")
    mode_setting(options, (1280, 800), "mode-setting-1280x800", before, after,
                 end=lambda machine: power_cut_during_validation(machine, options))


def larger_console(options):
    """1920x1080: the largest font leaves 120x33 cells, and the station centres its 80x25. Then
    the package is removed and the console's login prompt comes back."""
    def after(machine, screen):
        check((screen.columns, screen.rows) == (120, 33), "1920x1080 with 16x32 cells: 120x33")
        top_left = screen.find("┌")
        check(top_left == (5, 20), f"the frame's corner is centred at row 6, column 21 ({top_left})")
        outside = [screen.lines[r][c] for r in range(screen.rows) for c in range(screen.columns)
                   if not (4 <= r < 29 and 20 <= c < 100)]
        check(set(outside) <= {" "}, "outside the station's 80x25 the console is blank")
        machine.screenshot("mode-setting-1920x1080-main")
        check_colours(machine, open_form(machine), "mode-setting-1920x1080-form",
                      "1920x1080, centred")
        leave_form(machine)
        read_a_card(machine, 2)
        check_ledger_appended(machine, "after the second power cut and a card read")
        remove_package(machine)
    mode_setting(options, (1920, 1080), "mode-setting-1920x1080",
                 before=lambda machine, screen: check_site_files(machine, options,
                                                                 "after the second power cut"),
                 after=after)


# ---- the site's records: MEM.DAT, CARTES.DAT and the ledger, REGISTRE.CSV


def validate(machine, card):
    """Enter on the client card form's button with card N of the deck in the reader: its code
    1234 kept, the next number, 30 s units."""
    machine.tell_reader(f"choose {card}")
    open_form(machine)
    for field in ("1234", "1234", "", "030"):  # old code, new code, number, unit duration
        machine.type(field + "\n")
    machine.wait_for("Lance la programmation")  # on the button
    machine.type("\n")


def power_cut_during_validation(machine, options):
    """The power cut at a moment of up to 0.15 s after Enter on the form's button, where the
    validation's writes are: the next boot of the same disk must find the site's files in step.
    The moment is drawn at random, and said."""
    machine.agent.output("sync")  # what this boot changed before, such as the next boot's locale
    options.before_the_cut = (logged_numbers(machine), read_site_number(machine))
    delay = random.uniform(0, 0.15)
    validate(machine, 3)
    time.sleep(delay)
    machine.cut_power()
    options.figures.setdefault("power cuts after Enter on the button", []).append(
        f"{delay * 1000:.0f} ms")


def logged_numbers(machine):
    """The numbers of MEM.DAT's lines, in its order."""
    log = machine.agent.output(f"iconv -f CP850 {HOME}/MEM.DAT")
    return [int(number) for number in re.findall(r"N°:(\d{3})", log)]


def ledger_records(machine, torn_end=False):
    """The ledger's records, each a dict by the header's names. Fails unless every line is a
    whole record ended by CR LF, but for a last line torn by a power cut when torn_end allows
    it: that one is cut away before the next record is appended, never glued to it."""
    data = machine.agent.output_bytes(f"cat {HOME}/REGISTRE.CSV")
    if torn_end and not data.endswith(b"\r\n"):
        data = data[:data.rfind(b"\r\n") + 2]
    rows = list(csv.reader(io.StringIO(data.decode(), newline="")))
    if not (data.endswith(b"\r\n") and data.count(b"\r\n") == len(rows) == data.count(b"\n")
            and all(len(row) == LEDGER_COLUMNS for row in rows)):
        print(data.decode(errors="replace"))
        raise Failure(f"REGISTRE.CSV holds other lines than whole records of {LEDGER_COLUMNS} "
                      "fields ended by CR LF")
    return [dict(zip(rows[0], row)) for row in rows[1:]]


def installation_report(machine):
    """cardstation-report's figures and audit of the installation (status 1: the audit found
    something, such as the operation a power cut cut short)."""
    status, output = machine.agent.run("cardstation-report --json")
    if status not in (0, 1):
        raise Failure(f"cardstation-report --json: status {status}: {output.decode()}")
    return json.loads(output)["installations"][0]


def check_site_files(machine, options, what):
    """After a power cut during a validation, once a tool has taken the installation's lock
    (which completes or drops a validation cut short): the validation logged once or not at
    all, and CARTES.DAT holding the number it logged, or as it was;
    the ledger's lines whole records, its last one perhaps torn; no card number written twice."""
    machine.agent.output(f"cardstation-setup --home {HOME} --locked true")
    logged, site_number = options.before_the_cut
    numbers = logged_numbers(machine)
    added = numbers[len(logged):]
    check(numbers[:len(logged)] == logged and len(added) <= 1,
          f"{what}: MEM.DAT logs the validation cut short once or not at all ({logged} then {added})")
    now = read_site_number(machine)
    check(now == (added or [site_number])[-1],
          f"{what}: CARTES.DAT holds {now:03d}, the number of the validation if logged")
    ledger_records(machine, torn_end=True)
    given_twice = installation_report(machine)["audit"]["numbers_given_twice"]
    check(given_twice["count"] == 0,
          f"{what}: cardstation-report finds no card number written twice {given_twice['details']}")


def check_ledger_appended(machine, what):
    """After a record appended since a power cut: every line of the ledger a whole record."""
    ledger_records(machine)
    damaged = installation_report(machine)["audit"]["damaged_ledger_lines"]["count"]
    check(damaged == 0, f"{what}: every line of REGISTRE.CSV is a whole record ({damaged} damaged)")


def read_a_card(machine, card):
    machine.tell_reader(f"choose {card}")
    machine.type("l")
    machine.wait_for(" N° CARTE:")
    machine.type("\n")
    machine.wait_for("AIDE: Sélection rubriques.")


def walk_through_the_menu(machine, options):
    """L, P, E and R with a card of this site (2), then with one of another site's code (5):
    the ledger records each operation and how it ended, and cardstation-report counts them."""
    before_records = len(ledger_records(machine, torn_end=True))
    before = installation_report(machine)["total"]
    expected = []
    for card, ends in ((2, ("read", "written", "written", "done")),
                       (5, ("read", "refused", "refused", "failed"))):
        for operation, end in zip(("read", "program", "erase", "recharge"), ends):
            machine.tell_reader(f"choose {card}")
            if operation == "read":
                read_a_card(machine, card)
            elif operation == "program":
                validate(machine, card)
            elif operation == "erase":
                machine.type("e")
                machine.wait_for("CONFIRMER L'EFFACEMENT")
                machine.type("o")
                # The card read into the form, then taken out: the form waits for the new code.
                machine.wait_for_screen(lambda text: "XXXX" in text and "Enlever la carte" not in text,
                                        "the erase's form, its card taken out")
                # The new code, the number and the duration kept, and Enter on the button (the
                # help row keeps the removal's text in this form).
                machine.type("1234\n\n\n\n")
                if end == "refused":  # the refusal's box, until the card is out, then a key
                    machine.wait_for("NE CORRESPOND PAS")
                    machine.wait_for_screen(lambda text: "NE CORRESPOND PAS" not in text,
                                            "the refusal's box gone with the card")
                    machine.type("\n")
            else:
                machine.type("r")
            expected += [(operation, "started")] if operation != "read" else []
            expected.append((operation, end))
            wait_until(lambda: len(ledger_records(machine, torn_end=True)) >=
                       before_records + len(expected),
                       f"card {card}: the ledger's record of {operation}")
            # A card programmed gives the form back, on its first field, for the next card; a
            # card refused, the main screen.
            if operation == "program" and "Ancien code nécessaire" in machine.wait_for_screen(
                    lambda text: "Ancien code nécessaire" in text or "AIDE: Sélection" in text,
                    "the form or the main screen").text():
                machine.type("\x1b")
            machine.wait_for("AIDE: Sélection rubriques.")
    records = [(r["operation"], r["outcome"]) for r in ledger_records(machine)[before_records:]]
    check(records == expected, f"the ledger records the walk: {records}")
    after = installation_report(machine)["total"]
    counted = {key: after[key] - before[key] for key in after}
    options.figures["cardstation-report's counts of the walk"] = counted
    check(counted == {"programmed_master": 0, "programmed_client": 1, "erased": 1, "refused": 2,
                      "failed": 0, "unknown": 0, "recharged": 1, "recharge_failed": 1,
                      "recharge_unknown": 0, "reads": 2},
          f"cardstation-report counts the walk: {counted}")


def remove_package(machine):
    status, output = machine.agent.run(
        "DEBIAN_FRONTEND=noninteractive apt-get remove -y cardstation", deadline=300)
    check(status == 0, "apt-get remove cardstation" +
          ("" if status == 0 else f": {output.decode(errors='replace')}"))
    machine.wait_for("login:", DEADLINE)
    machine.screenshot("after-removal")
    check(True, "after the removal, tty1 shows the console's login prompt")
    check(kernel_console(machine) == 0, "after the removal the kernel's messages go to the console "
          "shown again")
    kernel_message(machine, "kernel message after the removal")
    machine.wait_for("kernel message after the removal")
    check(True, "after the removal a kernel message shows on tty1")
    dangling = machine.agent.output("find /etc/systemd/system -xtype l")
    check(dangling.strip() == "", f"no dangling unit link is left ({dangling.strip()})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("image", "kernel", "initrd", "simulator", "code", "run", "shots"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    os.makedirs(options.run, exist_ok=True)
    os.makedirs(options.shots, exist_ok=True)
    options.deck = os.path.join(options.run, "deck.txt")
    if os.path.exists(options.deck):
        os.remove(options.deck)
    options.figures = {}
    boots = [text_console, french_locale, larger_console]
    try:
        for boot in boots:
            boot(options)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        for what, figure in options.figures.items():
            print(f"figure: {what}: {figure}")
        print(f"screenshots: {options.shots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
