#!/usr/bin/perl
# Linker launcher (cmake/LinkCache.cmake):
#   link_cache.pl --linker-names-inputs | --inputs-named <link command...>
# Keeps each linked program (and its import library) under a key of
# everything the link read, and puts it in place from there when a later
# link, in this clone or another, would read the same bytes. lld links the
# same inputs to the same bytes (no time stamps), so a fresh clone whose
# objects all come from ccache links nothing again. (Perl, not the shell:
# a hit is a few file operations, and a shell's process starts were most
# of its cost.)
#
# The key: the command line (paths relative to the build folder, the same
# in every clone) and the variables that steer the driver's search; then
# the bytes of the compiler driver, of lld, of the installed packages' list
# (/var/lib/dpkg/status) and of every input:
#   --linker-names-inputs  the files lld says it read (--dependency-file):
#                          objects, archives, the runtime's libraries;
#   --inputs-named         the files the command line names (lld's MinGW
#                          driver writes no such list); what the driver adds
#                          comes from the packages. A command line that
#                          names a library folder outside them, or a file
#                          inside an option, is linked as it is.
# A file found along a search path is the one found when the program was
# kept: a file put later in an earlier folder of that path (outside the
# packages) goes unseen.
#
# NBX_LINK_CACHE=0 turns it off; NBX_LINK_CACHE_DIR is where the programs
# are kept (default ~/.cache/nbx/links), NBX_LINK_CACHE_MAX_MB how much of
# them (default 10000; the least lately used go first). Whatever fails
# here, the link itself runs.
# (No warnings pragma and File::Copy only when a file is copied: loading
# them took as long as the rest of a hit.)
use strict;
use Digest::MD5 ();
use Time::HiRes ();

sub copy_file {
  require File::Copy;
  return File::Copy::copy(@_);
}

my $mode = shift @ARGV // '';
my @command = @ARGV;

sub link_as_it_is {
  exec { $command[0] } @command;
  die "link_cache: cannot run $command[0]: $!\n";
}

link_as_it_is() if ($ENV{NBX_LINK_CACHE} // '1') eq '0';
link_as_it_is() if $mode ne '--linker-names-inputs' && $mode ne '--inputs-named';
my $cache = $ENV{NBX_LINK_CACHE_DIR} // (($ENV{XDG_CACHE_HOME} // "$ENV{HOME}/.cache") . '/nbx/links');
my $max_bytes = ($ENV{NBX_LINK_CACHE_MAX_MB} // 10000) * 1048576;

# The outputs: the program (-o) and an import library (--out-implib). A
# link that writes anything else (a map, a reproduction archive), or that
# compiles, is linked as it is.
my ($out, $implib, $previous) = ('', '', '');
for my $arg (@command) {
  $out = $arg if $previous eq '-o';
  if ($arg =~ /^-Wl,--out-implib,(.+)$/) {
    $implib = $1;
  } elsif ($arg =~ /^-o.|-Map|--map|-M,|dependency-file|--reproduce|-save-temps|--print-map|-implib|-pdb/
           || $arg =~ /\.(c|cc|cpp|cxx|s|S)$/) {
    link_as_it_is();
  }
  $previous = $arg;
}
link_as_it_is() if $out eq '';
for my $dir ($cache =~ m{^(.*)/[^/]+/[^/]+$}, $cache =~ m{^(.*)/[^/]+$}, $cache) {
  mkdir $dir;
}
link_as_it_is() unless -d $cache;

# The build folder's own -B folder (the Windows build's linker program,
# cmake/MingwLld.cmake) is keyed by its place in the build folder.
my $pwd = readlink('/proc/self/cwd') // do { require Cwd; Cwd::getcwd() };
my @keyed = map { (my $arg = $_) =~ s{^-B\Q$pwd\E/}{-B\@BUILD\@/}; $arg } @command;
my $key = Digest::MD5::md5_hex(join "\0", "nbx-link-cache 1 $mode",
                               map({ "$_=" . ($ENV{$_} // '') } qw(LIBRARY_PATH COMPILER_PATH GCC_EXEC_PREFIX)),
                               @keyed);
my $entry = "$cache/$key";
my ($lld) = grep { -x } map { "$_/ld.lld" } split /:/, $ENV{PATH} // '';
my @tools = ($command[0], $lld // '/usr/bin/ld.lld', '/var/lib/dpkg/status');

# inputs_key(names...): the checksum of the toolchain's files and of the
# named files with their bytes, or undef. Each file's checksum is kept in
# the build folder by its device and inode, with its size and times, so
# that an archive that many links read is read once.
my $memo_file = 'CMakeFiles/nbx_link_memo.txt';
sub inputs_key {
  my @files = (@tools, @_);
  my %memo;
  if (open my $memo, '<', $memo_file) {
    while (<$memo>) {
      chomp;
      my ($id, $state, $sum) = split / /;
      $memo{$id} = "$state $sum" if defined $sum;
    }
  }
  my $text = '';
  my $appended = '';
  for my $file (@files) {
    my @st = Time::HiRes::stat($file) or return undef;
    ($st[2] & 0170000) == 0100000 or return undef;
    my $id = "$st[0]_$st[1]";
    my $state = sprintf '%d:%.9f:%.9f', $st[7], $st[9], $st[10];
    my $sum;
    my $known = $memo{$id} // '';
    if ($known =~ /^\Q$state\E ([0-9a-f]{32})$/) {
      $sum = $1;
    } else {
      open my $in, '<:raw', $file or return undef;
      $sum = Digest::MD5->new->addfile($in)->hexdigest;
      $appended .= "$id $state $sum\n";
    }
    $text .= "$sum $file\n";
  }
  # Appended in one write, so that links beside this one read whole lines.
  if ($appended ne '' && open my $memo, '>>', $memo_file) {
    syswrite $memo, $appended;
  }
  return Digest::MD5::md5_hex($text);
}

# named_inputs(): the files the command line names, or an empty list.
sub named_inputs {
  my @names;
  my $previous = '';
  for my $arg (@command[1 .. $#command]) {
    if ($previous eq '-o') {
      $previous = $arg;
      next;
    }
    $previous = $arg;
    if ($arg =~ /^(@|-T$|-L$|-B$|-l$|-Xlinker$)/) {
      return ();
    } elsif ($arg =~ m{^-L(/usr/|/lib)}) {
    } elsif ($arg =~ /^-L/) {
      return ();
    } elsif ($arg =~ /^-B(.*)$/) {
      (my $dir = $1) =~ s{^\Q$pwd\E/}{};
      push @names, "${dir}collect2" if -f "${dir}collect2";
    } elsif ($arg =~ /^-Wl,(.*)$/) {
      for my $piece (split /,/, $1) {
        return () if $piece ne $implib && -e $piece;
      }
    } elsif ($arg =~ /^-/) {
    } elsif (-f $arg) {
      (my $name = $arg) =~ s{^\Q$pwd\E/}{};
      push @names, $name;
    }
  }
  return @names;
}

# put_in_place(from, to, hard link?): the file at <to>, through a new name
# renamed over the old, so that a file in use is never written into. A
# copy is writable, as the linker leaves its outputs.
sub put_in_place {
  my ($from, $to, $hard) = @_;
  my $temporary = "$to.kept.$$";
  unlink $temporary;
  unless ($hard && link $from, $temporary) {
    copy_file($from, $temporary) or return 0;
    chmod((stat $from)[2] & 07777 | 0200, $temporary);
  }
  rename $temporary, $to or (unlink($temporary), return 0);
  return 1;
}

# copy_out(folder): the kept program (and import library) in place. The
# program is a hard link to the kept file where the file system allows:
# lld never writes into an old program, it renames a new file over it (and
# kept files are read-only). The import library is a copy. The time of
# use, which the trimming reads, is the outputs' time for ninja: newer
# than their inputs.
sub copy_out {
  my ($folder) = @_;
  put_in_place("$folder/program", $out, 1) or return 0;
  if ($implib ne '' && -e "$folder/implib") {
    put_in_place("$folder/implib", $implib, 0) or return 0;
  }
  utime undef, undef, $out, "$folder/program", grep { $_ ne '' && -e } $implib;
  return 1;
}

# implib_state(): the import library's inode, size and time, or '' when
# there is none: lld writes no import library for a program without
# exports, and leaves an old one as it was.
sub implib_state {
  my @st = Time::HiRes::stat($implib) or return '';
  return "$st[1]:$st[7]:$st[9]:$st[10]";
}
my $implib_before = $implib eq '' ? '' : implib_state();

# keep(inputs key): the program (and the import library, when the link
# wrote one) kept under the key. A kept program without an import library
# comes back without one, as its link left it.
sub keep {
  my ($inputs) = @_;
  return if -f "$entry/$inputs/program";
  my $wrote_implib = $implib ne '' && implib_state() ne $implib_before;
  my $stage = "$entry/stage.$$";
  mkdir $entry;
  mkdir $stage or return;
  my $kept = (link($out, "$stage/program") || copy_file($out, "$stage/program"))
    && (!$wrote_implib || copy_file($implib, "$stage/implib"));
  if ($kept) {
    for my $file (glob "$stage/*") {
      chmod((stat $file)[2] & 07555, $file);
    }
    return if rename $stage, "$entry/$inputs";
  }
  unlink glob "$stage/*";
  rmdir $stage;
}

# trim(): at most every ten minutes, when the kept programs take more than
# their share, the least lately used go until they take nine tenths of it.
sub trim {
  my $stamp = "$cache/trimmed";
  return if -e $stamp && -M $stamp < 10 / 1440;
  open my $touch, '>', $stamp or return;
  close $touch;
  my (%used, %size);
  my $total = 0;
  for my $file (glob("$cache/*/*/program"), glob("$cache/*/*/implib")) {
    my @st = stat $file or next;
    (my $folder = $file) =~ s{/[^/]+$}{};
    $used{$folder} = $st[9] if $file =~ m{/program$};
    $size{$folder} += $st[7];
    $total += $st[7];
  }
  return if $total <= $max_bytes;
  for my $folder (sort { ($used{$a} // 0) <=> ($used{$b} // 0) } keys %size) {
    last if $total <= $max_bytes * 0.9;
    unlink glob "$folder/*";
    rmdir $folder;
    $total -= $size{$folder};
  }
}

# link_now(extra arguments...): runs the link; exits with its status when
# it fails.
sub link_now {
  my $status = system { $command[0] } @command, @_;
  return if $status == 0;
  exit 127 if $status == -1;
  exit(($status & 127) ? 128 + ($status & 127) : $status >> 8);
}

my $inputs;
if ($mode eq '--inputs-named') {
  my @names = named_inputs();
  link_as_it_is() unless @names;
  $inputs = inputs_key(@names) // link_as_it_is();
  exit 0 if -f "$entry/$inputs/program" && copy_out("$entry/$inputs");
  link_now();
} else {
  if (open my $deps, '<', "$entry/deps") {
    chomp(my @names = <$deps>);
    $inputs = inputs_key(@names) if @names;
    exit 0 if defined $inputs && -f "$entry/$inputs/program" && copy_out("$entry/$inputs");
  }
  # Linked, with the list of the files lld read: "<output>: \", then one
  # input a line, each but the last ending in " \". A name with a space or
  # another escape is not kept.
  my $listed = "$out.inputs.$$";
  link_now("-Wl,--dependency-file=$listed");
  $inputs = undef;
  if (open my $list, '<', $listed) {
    my @names;
    <$list>;
    while (my $line = <$list>) {
      chomp $line;
      $line =~ s/^ //;
      last if $line eq '';
      my $more = $line =~ s/ \\$//;
      push @names, $line;
      last unless $more;
    }
    close $list;
    if (@names && !grep { /[\\ \$#:]/ } @names) {
      mkdir $entry;
      if (open my $deps, '>', "$entry/deps.$$") {
        print $deps map { "$_\n" } @names;
        close $deps;
        rename "$entry/deps.$$", "$entry/deps" and $inputs = inputs_key(@names);
      }
    }
  }
  unlink $listed;
}
if (defined $inputs) {
  keep($inputs);
  trim();
}
exit 0;
