#!/usr/bin/perl
# Checksums of test programs for the test lists' cache (test_batches.sh):
#   perl program_sums.pl <file...>
# prints one line per file, "<checksum>  <file>", as b2sum does, and is
# b2sum for every file but a Windows program with resources (a PE file
# with a .rsrc section). Such a program's checksum (MD5, marked "r") leaves
# out the bytes of two sections: .rsrc, which holds data the program reads
# at run time (the patch tool's payload archive records its files' times,
# which are a clone's checkout times), and .buildid, lld's checksum of the
# whole program, which changes with them. Every other byte counts, the
# section table too: a change of code or data changes the checksum, and so
# does a change of the resources' size. A test program's list of tests is
# what its code registers, never what its resources hold.
# (Perl, not the shell: one process for every program of a folder.)
use strict;
use Digest::MD5 ();

$| = 1;
my @whole;
for my $file (@ARGV) {
  my @skip = $file =~ /\.exe$/i ? skipped_ranges($file) : ();
  if (!@skip) {
    push @whole, $file;
    next;
  }
  my $sum = sum_without($file, @skip);
  if (!defined $sum) {
    push @whole, $file;
    next;
  }
  print "r$sum  $file\n";
}
exec 'b2sum', '--', @whole if @whole;
exit 0;

# skipped_ranges(file): the [offset, size] pairs of the .rsrc and .buildid
# sections' bytes in the file, when it is a PE file with a .rsrc section;
# else nothing. Every offset and count read is checked against the file.
sub skipped_ranges {
  my ($file) = @_;
  open(my $in, '<:raw', $file) or return ();
  my $size = -s $in;
  my $read = sub {
    my ($offset, $count) = @_;
    return undef if $offset < 0 || $offset + $count > $size;
    my $bytes;
    seek($in, $offset, 0) or return undef;
    return (read($in, $bytes, $count) // 0) == $count ? $bytes : undef;
  };
  my $dos = $read->(0, 64) // return ();
  return () if substr($dos, 0, 2) ne 'MZ';
  my $pe = unpack('V', substr($dos, 0x3C, 4));
  my $coff = $read->($pe, 24) // return ();
  return () if substr($coff, 0, 4) ne "PE\0\0";
  my ($sections, $optional) = unpack('v x12 v', substr($coff, 6, 16));
  my $table = $read->($pe + 24 + $optional, 40 * $sections) // return ();
  my (@ranges, $resources);
  for my $i (0 .. $sections - 1) {
    my ($name, $raw_size, $raw_offset) = unpack('Z8 x8 V V', substr($table, 40 * $i, 40));
    next if $name ne '.rsrc' && $name ne '.buildid';
    return () if $raw_offset + $raw_size > $size;
    $resources = 1 if $name eq '.rsrc';
    push @ranges, [$raw_offset, $raw_size];
  }
  return $resources ? sort { $a->[0] <=> $b->[0] } @ranges : ();
}

# sum_without(file, ranges...): the MD5 of the file's bytes outside the
# ranges (sorted, not overlapping), or undef when the file cannot be read.
sub sum_without {
  my ($file, @ranges) = @_;
  open(my $in, '<:raw', $file) or return undef;
  my $md5 = Digest::MD5->new;
  my $at = 0;
  for my $range (@ranges, [-s $in, 0]) {
    my ($offset, $count) = @$range;
    return undef if $offset < $at;
    add_bytes($in, $md5, $offset - $at) or return undef;
    seek($in, $offset + $count, 0) or return undef;
    $at = $offset + $count;
  }
  return $md5->hexdigest;
}

# add_bytes(handle, digest, count): adds the next count bytes.
sub add_bytes {
  my ($in, $md5, $count) = @_;
  my $bytes;
  while ($count > 0) {
    my $got = read($in, $bytes, $count < 1048576 ? $count : 1048576);
    return 0 if !$got;
    $md5->add($bytes);
    $count -= $got;
  }
  return 1;
}
