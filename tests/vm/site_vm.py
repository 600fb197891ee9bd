#!/usr/bin/env python3
"""A site of three PCs booted in QEMU, sharing one installation directory over NFS.

tests/vm/boot-site makes the image and runs this. PC a serves /var/lib/cardstation over NFS and
runs a station on it directly; PCs b and c mount it with NFSv4.2 and run a station each on the
mount. The PCs talk over two QEMU socket links on the host's loopback (a-b and a-c): their
addresses exist only inside them. Each station runs in tmux in its PC, on a cardreader-sim of
its own there, with a deck of blank cards; keys go in and screens come out through tmux, driven
over the agent on a virtio port (tests/vm/vm-agent). Checked: every card number given once, in
MEM.DAT, on the cards and in the ledger, while the three program cards at the same time, after a
PC dies holding the site's lock, and across a restart of the NFS server. Only the standard
library: this runs on the host.
"""

import argparse
import csv
import io
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import threading
import time

from kiosk_vm import Agent, Failure, Qmp, check, wait_until

BOOT_DEADLINE = 600  # seconds; a TCG boot of the three takes about a minute
DEADLINE = 60        # for a screen after a key
# The NFS server's lease and grace times, as the image sets them (/etc/nfs.conf.d): a dead
# client's lock is freed, and a restarted server takes new locks, after about these.
LEASE = 10
HOME = "/var/lib/cardstation"
BLANK_CARD = ("type=BLANK code=0000 number=000 duration=000 date=00-1999 error_bits=0 units=0 "
              "manufacturer=0A1B")
CARDS_EACH = 12
MENU_HELP = "AIDE: Sélection rubriques."
WAITING_HELP = "Fichiers du site occupés (autre station ou serveur): patienter, ou Echap"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Pc:
    """One PC of the site: a QEMU machine with its links, its agent, and a station in tmux on a
    simulated reader of its own."""

    def __init__(self, options, name, links):
        self.options = options
        self.name = name
        self.run_dir = os.path.join(options.run, name)
        shutil.rmtree(self.run_dir, ignore_errors=True)
        os.makedirs(self.run_dir)
        self.file = lambda leaf: os.path.join(self.run_dir, leaf)
        command = [
            "qemu-system-x86_64", "-accel", "tcg,tb-size=256", "-smp", "2", "-m", "512",
            "-nodefaults",
            "-display", "none", "-no-reboot",
            "-kernel", options.kernel, "-initrd", options.initrd,
            "-append", "root=/dev/vda rw console=ttyS0 net.ifnames=0", "-serial", f"file:{self.file('serial.log')}",
            # One image for the three: each writes to a scratch copy of its own.
            "-drive", f"file={options.image},format=raw,if=virtio,snapshot=on",
            "-qmp", f"unix:{self.file('qmp')},server=on,wait=off",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=agent,path={self.file('agent')},server=on,wait=off",
            "-device", "virtserialport,chardev=agent,name=org.cardstation.agent",
            "-chardev", f"file,id=log,path={self.file('console.log')}",
            "-device", "virtconsole,chardev=log",
        ]
        for number, (side, port, mac) in enumerate(links):
            command += ["-netdev", f"socket,id=net{number},{side}=127.0.0.1:{port}",
                        "-device", f"virtio-net-pci,netdev=net{number},mac={mac}"]
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                     stdout=open(self.file("qemu.log"), "w"),
                                     stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(self.file("qmp")) or self.qemu.poll() is not None,
                   f"{name}: QEMU's monitor", 30, 0.05)
        if self.qemu.poll() is not None:
            raise Failure(f"{name}: QEMU did not start: {open(self.file('qemu.log')).read()}")
        self.qmp = Qmp(self.file("qmp"))
        self.agent = Agent(self.file("agent"))
        self.agent.connect()

    def wait_booted(self):
        self.agent.run("true", BOOT_DEADLINE)  # answered once the machine has booted
        self.run(f"hostname {self.name}")

    def run(self, command):
        return self.agent.output(command)

    def as_operator(self, command):
        return self.run("runuser -u operator -- env LC_ALL=C.UTF-8 HOME=/home/operator "
                        "sh -c " + shlex.quote("cd || exit; " + command))

    # ---- the station and its reader

    def start_station(self):
        # The agent takes one line a command: the deck's lines are printf's.
        cards = " ".join([shlex.quote(BLANK_CARD)] * (CARDS_EACH + 8))
        self.as_operator(
            f"printf '%s\\n' {cards} >deck.txt && "
            "setsid cardreader-sim --link reader --deck deck.txt --control control --no-pacing "
            "--echo-delay 0 </dev/null >reader.log 2>&1 & "
            "until [ -e reader ] && [ -p control ]; do sleep 0.1; done && "
            "tmux -f /dev/null new-session -d -s station -x 80 -y 25 "
            "'CARDSTATION_COM2=$HOME/reader exec cardstation'")
        self.next_card = 1

    def screen(self):
        return self.as_operator("tmux capture-pane -p -t station")

    def wait_for(self, text, deadline=DEADLINE, gone=False):
        """The screen once it shows text (or no longer shows it)."""
        def probe():
            screen = self.screen()
            return screen if (text in screen) != gone else None
        try:
            return wait_until(probe, f"{self.name}: {text!r}" + (" gone" if gone else ""),
                              deadline, 0.2)
        except Failure:
            print(f"{self.name}'s screen:\n{self.screen()}", flush=True)
            raise

    def keys(self, *keys):
        """tmux key names (Enter, Escape) and text, in one go."""
        arguments = []
        for key in keys:
            arguments.append(f"send-keys -t station {key}" if key in ("Enter", "Escape")
                             else f"send-keys -t station -l {shlex.quote(key)}")
        self.as_operator("tmux " + " \\; ".join(arguments))

    def tell_reader(self, command):
        self.as_operator(f"echo {shlex.quote(command)} >control")

    def log_in(self):
        self.wait_for("CODE D'ACCES: ----", DEADLINE)
        self.keys(self.options.code)
        self.wait_for("APPUYER sur une TOUCHE")
        self.keys("Enter")
        self.wait_for("LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES")
        self.keys("Enter")
        self.wait_for(MENU_HELP)

    def open_form(self):
        self.keys("p")
        self.wait_for("2 - CARTE CLIENT")
        self.keys("2")
        self.wait_for("Ancien  code")

    def validate(self):
        """Fills the client form for the next blank card of the deck, with the site's number, and
        validates it; returns at once, while the station takes the lock and the reader's card."""
        self.tell_reader(f"choose {self.next_card}")
        self.card_in_slot = self.next_card
        self.next_card += 1
        self.keys("0000", "Enter", "1234", "Enter", "Enter", "Enter")
        self.wait_for("Lance la programmation")
        self.keys("Enter")

    def program_card(self, deadline=DEADLINE):
        """A blank card programmed as a client card with the site's next number; returns how
        long the validation and the card took."""
        self.open_form()
        started = time.monotonic()
        self.validate()
        self.wait_programmed(deadline)
        took = time.monotonic() - started
        self.leave_form()
        return took

    def wait_programmed(self, deadline=DEADLINE):
        """Waits for the card in the slot to be programmed: the reader's deck holds its number."""
        try:
            wait_until(self.is_programmed, f"{self.name}: card {self.card_in_slot} programmed",
                       deadline, 0.2)
        except Failure:
            print(f"{self.name}'s screen:\n{self.screen()}", flush=True)
            raise

    def is_programmed(self):
        return "number=000" not in self.as_operator(f"sed -n {self.card_in_slot}p deck.txt")

    def leave_form(self):
        """Back to the menu once the card is out and the form is back."""
        self.wait_for("Ancien code nécessaire")
        self.keys("Escape")
        self.wait_for(MENU_HELP)

    def card_numbers(self):
        """The numbers of the cards this PC's reader programmed (as last read, once the PC is
        gone)."""
        if self.qemu.poll() is None:
            deck = self.as_operator("cat deck.txt")
            self.cards = [int(n) for n in re.findall(r"number=(\d{3})", deck) if n != "000"]
        return self.cards

    # ---- the end

    def quit(self):
        """The machine gone at once, as a PC whose power is cut."""
        try:
            self.qmp.execute("quit")
        except (Failure, OSError):
            pass
        self.qemu.wait(30)

    def kill(self):
        if self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()


def site_numbers(server):
    """The next number of the site file, the numbers of MEM.DAT's lines, and the program records
    of the ledger, read on the server."""
    next_number = int(server.run(f"head -n 1 {HOME}/CARTES.DAT").strip())
    log = server.run(f"iconv -f CP850 {HOME}/MEM.DAT")
    logged = [int(n) for n in re.findall(r"N°:(\d{3})", log)]
    ledger = None
    if server.agent.run(f"test -f {HOME}/REGISTRE.CSV")[0] == 0:
        ledger = list(csv.DictReader(io.StringIO(server.run(f"cat {HOME}/REGISTRE.CSV"))))
    return next_number, logged, ledger


def check_every_number_once(pcs, server, first, what):
    """Every validation's number once in MEM.DAT, every card's number once across the decks, the
    two in agreement, and the site file at the next one; the ledger likewise once it exists."""
    next_number, logged, ledger = site_numbers(server)
    cards = sorted(n for pc in pcs for n in pc.card_numbers())
    given = [n - 1 for n in logged]
    doubled = sorted({n for n in cards if cards.count(n) > 1})
    check(not doubled, f"{what}: no card number on two cards ({len(cards)} cards; doubled: {doubled})")
    check(len(set(given)) == len(given),
          f"{what}: MEM.DAT logs each number once ({len(given)} lines)")
    check(sorted(given) == list(range(first, first + len(given))),
          f"{what}: the logged numbers run from {first:03d} without a gap")
    check(set(cards) <= set(given), f"{what}: every card's number is logged in MEM.DAT")
    check(next_number == first + len(given),
          f"{what}: CARTES.DAT holds the next number ({next_number:03d})")
    if ledger is None:
        print(f"note: {what}: no ledger (REGISTRE.CSV) in this build", flush=True)
        return
    written = [int(r["card_number"]) for r in ledger
               if r["operation"] == "program" and r["outcome"] == "written"]
    check(sorted(written) == cards,
          f"{what}: the ledger records each card written once, with its number"
          + ("" if sorted(written) == cards else f" (ledger: {sorted(written)}; cards: {cards})"))
    started = [int(r["log_number"]) for r in ledger
               if r["operation"] == "program" and r["outcome"] == "started"]
    check(sorted(started) == sorted(logged), f"{what}: the ledger's validations are MEM.DAT's"
          + ("" if sorted(started) == sorted(logged) else f" ({sorted(started)}; {sorted(logged)})"))


def program_together(pcs, cards_each, figures, what):
    """Each PC programs cards_each cards, all at the same time."""
    times = {pc.name: [] for pc in pcs}
    failures = []

    def work(pc):
        try:
            for _ in range(cards_each):
                times[pc.name].append(pc.program_card())
        except Exception as failure:  # reported by the main thread
            failures.append(f"{pc.name}: {failure}")
    threads = [threading.Thread(target=work, args=(pc,)) for pc in pcs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise Failure("; ".join(failures))
    for name, seconds in times.items():
        seconds.sort()
        figures[f"{what}: median card on {name}"] = f"{seconds[len(seconds) // 2]:.2f} s"
    check(True, f"{what}: {cards_each} cards programmed on each of {', '.join(times)}")


def died_holding_the_lock(a, b, c, figures):
    """b holds the site's lock (a command run under it, as a backup is) and dies: a's and c's
    validations say on the help line that they wait for it, go through once the server has
    given it up (b's lease run out), and the stations go on."""
    b.card_numbers()
    b.as_operator("setsid cardstation-setup --locked sh -c 'touch held && exec sleep 600' "
                  "</dev/null >/dev/null 2>&1 &")
    wait_until(lambda: b.agent.run("test -f /home/operator/held")[0] == 0, "b holding the lock")
    for pc in (a, c):
        pc.open_form()
        pc.validate()
    for pc in (a, c):
        pc.wait_for(WAITING_HELP)
    check(True, "while b holds the lock, a and c say so on the help line")
    b.quit()
    died = time.monotonic()
    for pc in (c, a):
        pc.wait_programmed(10 * LEASE)
        figures[f"{pc.name} held up by b's death (lease {LEASE} s)"] = (
            f"{time.monotonic() - died:.1f} s")
    check(True, "after b's death the others' validations go through")
    for pc in (a, c):
        pc.leave_form()
    program_together([a, c], 2, figures, "after b's death")


def server_restarted(a, c, figures):
    """nfs-server restarted on a: c's next validation waits for the server's grace period, and
    nothing is lost."""
    a.run("systemctl restart nfs-server")
    restarted = time.monotonic()
    c.open_form()
    validated = time.monotonic()
    c.validate()
    # What the operator sees meanwhile: the NFS client waits out the grace period in the
    # kernel, in the lock's call or an open, where the station cannot tell it.
    told = False

    def programmed():
        nonlocal told
        told = told or WAITING_HELP in c.screen()
        return c.is_programmed()
    wait_until(programmed, "c's card after the server's restart", 10 * LEASE, 0.2)
    figures[f"c's first card after the server's restart (grace {LEASE} s)"] = (
        f"{time.monotonic() - validated:.1f} s, {time.monotonic() - restarted:.1f} s after "
        f"the restart; the wait {'told' if told else 'not told'} on the help line")
    c.leave_form()
    program_together([a, c], 3, figures, "after the server's restart")


def kiosk_waits_for_its_mount(pc, server):
    """A kiosk whose directory is an NFS mount of /etc/fstab starts after it, and not at all when
    the mount fails, saying why; then the right mount."""
    fstab = f"{server}:{HOME} {HOME} nfs vers=4.2,retry=0,_netdev 0 0"
    pc.run(f"echo {shlex.quote(fstab.replace(HOME, '/nowhere', 1))} >>/etc/fstab && "
           "systemctl daemon-reload")
    unit = "cardstation@tty1.service"
    after = pc.run(f"systemctl show -P After {unit}").split()
    check("var-lib-cardstation.mount" in after, f"the kiosk starts after {HOME}'s mount")
    started, _ = pc.agent.run(f"systemctl start {unit}")
    _, status = pc.agent.run(f"systemctl status --no-pager {unit}")
    status = status.decode(errors="replace")
    check(started != 0 and "Dependency failed" in status and "inactive (dead)" in status,
          f"with the mount failing the kiosk does not start, and says why:\n{status}")
    pc.run(f"sed -i '$d' /etc/fstab && echo {shlex.quote(fstab)} >>/etc/fstab && "
           "systemctl daemon-reload && systemctl start var-lib-cardstation.mount")


def set_up_network(a, b, c):
    a.run("ip link set eth0 up && ip addr add 10.0.1.1/24 dev eth0 && "
          "ip link set eth1 up && ip addr add 10.0.2.1/24 dev eth1")
    b.run("ip link set eth0 up && ip addr add 10.0.1.2/24 dev eth0")
    c.run("ip link set eth0 up && ip addr add 10.0.2.2/24 dev eth0")
    leases = a.run("systemctl start nfs-server && cat /proc/fs/nfsd/nfsv4leasetime "
                   "/proc/fs/nfsd/nfsv4gracetime").split()
    check(leases == [str(LEASE), str(LEASE)],
          f"the server's NFSv4 lease and grace times are {LEASE} s ({leases})")
    b.run(f"mount -t nfs -o vers=4.2 10.0.1.1:{HOME} {HOME}")
    kiosk_waits_for_its_mount(c, "10.0.2.1")
    for pc in (b, c):
        options = pc.run(f"findmnt -n -o FSTYPE,OPTIONS {HOME}")
        check(options.startswith("nfs4 ") and "vers=4.2" in options,
              f"{pc.name} mounts {HOME} over NFSv4.2 ({options.strip()})")
    ids = {pc.name: pc.run("getent group cardstation").split(":")[2] for pc in (a, b, c)}
    check(len(set(ids.values())) == 1, f"the group cardstation has one id on every PC ({ids})")


def site(options):
    figures = options.figures
    ports = [free_port(), free_port()]
    pcs = []
    try:
        started = time.monotonic()
        a = Pc(options, "a", [("listen", ports[0], "52:54:00:00:01:01"),
                              ("listen", ports[1], "52:54:00:00:02:01")])
        pcs.append(a)
        b = Pc(options, "b", [("connect", ports[0], "52:54:00:00:01:02")])
        pcs.append(b)
        c = Pc(options, "c", [("connect", ports[1], "52:54:00:00:02:02")])
        pcs.append(c)
        for pc in pcs:
            pc.wait_booted()
        figures["boot of the three PCs"] = f"{time.monotonic() - started:.0f} s"
        set_up_network(a, b, c)
        first, _, _ = site_numbers(a)

        for pc in pcs:
            pc.start_station()
        for pc in pcs:
            pc.log_in()
        program_together(pcs, CARDS_EACH, figures, "together")
        check_every_number_once(pcs, a, first, "three stations together")

        died_holding_the_lock(a, b, c, figures)
        check_every_number_once(pcs, a, first, "after b died holding the lock")

        server_restarted(a, c, figures)
        check_every_number_once(pcs, a, first, "after the NFS server's restart")
    except Failure:
        for pc in pcs:
            if pc.qemu.poll() is None:
                print(f"{pc.name}'s journal:\n" + pc.agent.run(
                    "journalctl -b --no-pager -t cardstation -t kernel | tail -n 20")[1].decode(
                        errors="replace"), flush=True)
        raise
    finally:
        for pc in pcs:
            pc.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("image", "kernel", "initrd", "code", "run"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    os.makedirs(options.run, exist_ok=True)
    options.figures = {}
    started = time.monotonic()
    try:
        site(options)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        options.figures["the site's test"] = f"{time.monotonic() - started:.0f} s"
        for what, figure in options.figures.items():
            print(f"figure: {what}: {figure}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
