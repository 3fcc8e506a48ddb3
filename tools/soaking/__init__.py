"""The soak of kelpair: the real binary run many times over random BBS trees, with faults,
signals and neighbours, and what every run leaves held to the rules.

draws: what a run is made of, from its seed; model: the lists and the report the rules give;
invariants: what every run must leave; runner: one run and the whole soak; report: what the
soak says. rules holds the texts, names and numbers they share; tree and host the scratch
tree and the processes, mounts and locks around a run.
"""
