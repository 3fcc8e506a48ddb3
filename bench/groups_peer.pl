#!/usr/bin/perl
# What a sysop could write instead of kelpair --groups: the records of a TriBBS user file
# that share a number, one set per number, keyed as kelpair's run compares them.
#   bench/groups_peer.pl USERS.DAT
# Prints one line a set: its records, largest set first, then by first record; records
# without a number form no set. The key: the 13 bytes at offset 78 of each 256-byte record,
# less their leading spaces, cut to 12 bytes; commas, CRs, 0x1A bytes and the double quotes
# before the first other byte made spaces, as the phone lists hold them; then read back as
# the search reads the lists, without NUL and LF bytes, leading tabs and spaces and trailing
# spaces.
use strict;
use warnings;

die "usage: groups_peer.pl USERS.DAT\n" unless @ARGV == 1;
open(my $in, '<:raw', $ARGV[0]) or die "$ARGV[0]: $!\n";
my (%sets, $record);
my $number = 0;
while (read($in, $record, 256) == 256) {
    ++$number;
    my $phone = substr($record, 78, 13);
    $phone =~ s/^ +//;
    $phone = substr($phone, 0, 12);
    $phone =~ tr/,\r\x1a/   /;
    if ($phone =~ /^([\0\t\n "]+)/) {
        (my $lead = $1) =~ tr/"/ /;
        substr($phone, 0, length $lead) = $lead;
    }
    $phone =~ tr/\0\n//d;
    $phone =~ s/^[ \t]+//;
    $phone =~ s/ +$//;
    push @{ $sets{$phone} }, $number if length $phone;
}
close($in);

my @shared = grep { @$_ > 1 } values %sets;
for my $set (sort { @$b <=> @$a || $a->[0] <=> $b->[0] } @shared) {
    print join(' ', @$set), "\n";
}
