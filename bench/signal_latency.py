#!/usr/bin/env python3
"""How soon a terminating signal ends a run, wherever the run is when it comes.

  bench/signal_latency.py <build-dir> [records] [samples] [signal]

Writes a user file of `records` records (default 1,000,000; about 2 % repeated numbers, with
the build's bench/make_users), times one whole run, then starts `samples` runs (default 40),
sends each the signal (default SIGTERM) after a random share of that time, and prints the
longest and the median time from the signal to the end of the process. Needs a build with
-DKELPAIR_BENCH=ON. The time includes the kernel's tearing down of the process."""
import os, random, shutil, signal, statistics, subprocess, sys, tempfile, time


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    samples = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    sent = getattr(signal, sys.argv[4]) if len(sys.argv) > 4 else signal.SIGTERM
    binary = os.path.join(build, "kelpair")
    scratch = tempfile.mkdtemp(prefix="kelpair-signal-")
    try:
        mwork = os.path.join(scratch, "bbs", "MWORK")
        work = os.path.join(scratch, "work")
        os.makedirs(mwork)
        os.makedirs(work)
        subprocess.run([os.path.join(build, "bench", "make_users"), str(records),
                        os.path.join(mwork, "USERS.DAT"), "2"], check=True)
        with open(os.path.join(work, "KELVANE.CFG"), "wb") as f:
            f.write(b"..\\bbs\r\n")

        def start():
            for name in ("NUMLIST.LST", "PAIRSCAN.LST", "TWINREP.LST", "TWINREP.BAK",
                         "NUMLIST.BAK"):
                try:
                    os.remove(os.path.join(work, name))
                except FileNotFoundError:
                    pass
            # Standard input stays open: the run waits at its closing screen until the signal.
            return subprocess.Popen([binary], cwd=work, stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL)

        began = time.monotonic()
        run = start()
        run.communicate(b"k")
        whole = time.monotonic() - began

        waits = []
        for _ in range(samples):
            run = start()
            time.sleep(random.uniform(0, whole))
            signalled = time.monotonic()
            run.send_signal(sent)
            run.wait()
            waits.append((time.monotonic() - signalled) * 1000)
            run.stdin.close()
        print(f"{records} records, a run {whole:.2f} s; {samples} signals: longest "
              f"{max(waits):.1f} ms, median {statistics.median(waits):.1f} ms")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


main()
