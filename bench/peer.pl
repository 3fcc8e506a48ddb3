#!/usr/bin/perl
# What a sysop could write instead of kelpair: group the telephone fields of a TriBBS user
# file and write every pair in kelpair's report layout, in the same order.
#   bench/peer.pl USERS.DAT REPORT
# The telephone text is the 13 bytes at offset 78 of each 256-byte record, less its leading
# spaces, cut to 12 bytes, less its trailing spaces and NUL bytes. That is enough for the
# user files bench/make_users writes, not for every byte a real field may hold.
use strict;
use warnings;

die "usage: peer.pl USERS.DAT REPORT\n" unless @ARGV == 2;
my ($users, $report) = @ARGV;

open(my $in, '<:raw', $users) or die "$users: $!\n";
my (@phones, %records, $record);
while (read($in, $record, 256) == 256) {
    my $phone = substr($record, 78, 13);
    $phone =~ s/^ +//;
    $phone = substr($phone, 0, 12);
    $phone =~ s/[ \0]+$//;
    push @phones, $phone;
    push @{ $records{$phone} }, scalar @phones;
}
close($in);

open(my $out, '>:raw', $report) or die "$report: $!\n";
for my $i (1 .. @phones) {
    my $phone = $phones[$i - 1];
    my $group = $records{$phone};
    next if @$group < 2;
    for my $j (grep { $_ > $i } @$group) {
        printf $out "DUPLICATE NUMBERS FOUND...\r\nPHONE NUMBER  USERS\r\n"
          . "%-14s %d \r\n%-14s %d \r\n\r\n", $phone, $i, $phone, $j;
    }
}
close($out) or die "$report: $!\n";
