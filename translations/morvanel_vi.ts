<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi">
<context>
    <name>Automation</name>
    <message>
        <source>Invalid property value: a value of variant type %1 was given where type %2 is needed.</source>
        <translation>Giá trị thuộc tính không hợp lệ: đã nhận một giá trị kiểu variant %1 ở nơi cần kiểu %2.</translation>
    </message>
</context>
<context>
    <name>CaptureFile</name>
    <message>
        <source>The log file %1 cannot be used: it is %2. Give a regular file, or the name of a new one.</source>
        <translation>Không dùng được tệp nhật ký %1: đó là %2. Hãy chỉ định một tệp thông thường, hoặc tên của một tệp mới.</translation>
    </message>
    <message>
        <source>The log file %1 cannot be opened for appending: %2.</source>
        <translation>Không mở được tệp nhật ký %1 để ghi thêm: %2.</translation>
    </message>
    <message>
        <source>The log file %1 cannot grow any more: %2. It holds everything received before; make room and start again.</source>
        <translation>Tệp nhật ký %1 không thể lớn thêm được nữa: %2. Tệp vẫn giữ mọi thứ đã nhận trước đó; hãy giải phóng chỗ trống rồi chạy lại.</translation>
    </message>
    <message>
        <source>The log file %1 may no longer be written: %2. It holds everything received before.</source>
        <translation>Không còn được phép ghi vào tệp nhật ký %1: %2. Tệp vẫn giữ mọi thứ đã nhận trước đó.</translation>
    </message>
    <message>
        <source>Writing to the log file %1 failed: %2. It holds everything received before.</source>
        <translation>Ghi vào tệp nhật ký %1 thất bại: %2. Tệp vẫn giữ mọi thứ đã nhận trước đó.</translation>
    </message>
    <message>
        <source>a directory</source>
        <translation>một thư mục</translation>
    </message>
    <message>
        <source>a named pipe (FIFO)</source>
        <translation>một ống dẫn có tên (FIFO)</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>một socket</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>một thiết bị</translation>
    </message>
    <message>
        <source>the serial port itself</source>
        <translation>chính cổng nối tiếp</translation>
    </message>
    <message>
        <source>%1 is being written by another program</source>
        <translation>%1 đang được một chương trình khác ghi vào</translation>
    </message>
</context>
<context>
    <name>ChoosePort</name>
    <message>
        <source>The choice could not be saved, so the desktop&apos;s menu still opens the port it opened before. %1

The window opens with the choice all the same.</source>
        <translation>Không lưu được lựa chọn, nên trình đơn ứng dụng vẫn mở cổng như trước. %1

Cửa sổ vẫn được mở với lựa chọn đó.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Port number %1 is out of range: give 1 to %2, or a %3 such as %4.</source>
        <translation>Số cổng %1 nằm ngoài phạm vi: hãy chỉ định một số từ 1 đến %2, hoặc một %3 như %4.</translation>
    </message>
    <message>
        <source>The port is empty: give a port number 1 to %1 or a %2.</source>
        <translation>Cổng để trống: hãy chỉ định một số cổng từ 1 đến %1 hoặc một %2.</translation>
    </message>
    <message>
        <source>Sends the text typed in its window on a serial line and shows what arrives.
Exit status: 0 when the window is closed, 1 after an error box, 2 for a
command line it cannot use.</source>
        <translation>Gửi văn bản gõ trong cửa sổ qua cổng nối tiếp và hiển thị những gì nhận được.
Trạng thái thoát: 0 khi cửa sổ được đóng, 1 sau một hộp báo lỗi, 2 khi
dòng lệnh không dùng được.</translation>
    </message>
    <message>
        <source>Lists the serial ports of this machine.</source>
        <translation>Liệt kê các cổng nối tiếp của máy này.</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>the program&apos;s name and version</comment>
        <translation>%1 phiên bản %2</translation>
    </message>
    <message>
        <source>More than one port given (%1): give one port number or %2.</source>
        <translation>Có hơn một cổng được chỉ định (%1): hãy chỉ định một số cổng hoặc một %2.</translation>
    </message>
    <message>
        <source>--list takes no port and no --settings.</source>
        <translation>--list không nhận cổng và cũng không nhận --settings.</translation>
    </message>
    <message>
        <source>Invalid line settings &apos;%1&apos;: write them as BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.</source>
        <translation>Thông số đường truyền &apos;%1&apos; không hợp lệ: hãy viết theo dạng BAUD,PARITY,DATA,STOP, ví dụ 115200,n,8,1.</translation>
    </message>
    <message>
        <source>Opens the port with these line settings instead of 9600,n,8,1: a standard speed (50 to 4000000), parity n, e, o, m or s, 5 to 8 data bits, 1, 1.5 or 2 stop bits (1.5 only with 5 data bits, 2 only with 6 to 8). For example 115200,n,8,1.</source>
        <translation>Mở cổng với các thông số đường truyền này thay cho 9600,n,8,1: một tốc độ baud chuẩn (50 đến 4000000), bit chẵn lẻ n, e, o, m hoặc s, 5 đến 8 bit dữ liệu, 1, 1.5 hoặc 2 bit dừng (1.5 chỉ dùng được với 5 bit dữ liệu, 2 chỉ dùng được với 6 đến 8). Ví dụ 115200,n,8,1.</translation>
    </message>
    <message>
        <source>The line settings &apos;%1&apos; cannot be used: 1.5 stop bits go only with 5 data bits, and 2 stop bits only with 6 to 8.</source>
        <translation>Không dùng được thông số đường truyền &apos;%1&apos;: 1.5 bit dừng chỉ dùng được với 5 bit dữ liệu, còn 2 bit dừng chỉ dùng được với 6 đến 8 bit dữ liệu.</translation>
    </message>
    <message>
        <source>%1: cannot write to the standard output: %2
</source>
        <translation>%1: không ghi được ra đầu ra chuẩn: %2
</translation>
    </message>
    <message>
        <source>system error %1</source>
        <translation>lỗi hệ thống %1</translation>
    </message>
    <message>
        <source>Lists the serial ports for other programs to read: NAME, a tab and the port&apos;s description (200 characters at most), one port a line, in ASCII with the escapes \\ \t \n \r \uXXXX; never translated. --port-table=FILE writes them to FILE instead.</source>
        <translation>Liệt kê các cổng nối tiếp cho các chương trình khác đọc: NAME, một ký tự tab và mô tả của cổng (tối đa 200 ký tự), mỗi cổng một dòng, bằng ASCII với các chuỗi thoát \\ \t \n \r \uXXXX; nội dung giữ nguyên trong mọi ngôn ngữ. --port-table=FILE ghi danh sách đó vào tệp FILE thay vì in ra.</translation>
    </message>
    <message>
        <source>--port-table= needs a file name.</source>
        <translation>--port-table= cần một tên tệp.</translation>
    </message>
    <message>
        <source>%1: cannot write the port table to %2: %3
</source>
        <translation>%1: không ghi được bảng cổng vào tệp %2: %3
</translation>
    </message>
    <message>
        <source>Prints the port a setup program pre-selects: PORT (an earlier choice) when it is present, else port 1 when present, else the first USB serial port, else port 1.</source>
        <translation>In ra cổng mà chương trình cài đặt chọn sẵn: PORT (lựa chọn lần trước) nếu cổng đó có mặt, nếu không thì cổng 1 nếu có, nếu không thì cổng nối tiếp USB đầu tiên, nếu vẫn không có thì cổng 1.</translation>
    </message>
    <message>
        <source>--port-table takes nothing else; --suggest-port takes one port at most.</source>
        <translation>--port-table không nhận gì thêm; --suggest-port nhận nhiều nhất một cổng.</translation>
    </message>
    <message>
        <source>Adds a line ending to every text sent: none (the default, the text exactly as typed), cr, lf or crlf. AT modems want cr, ESP-AT firmware crlf, Arduino sketches that read up to a new line lf.</source>
        <translation>Thêm ký tự kết thúc dòng vào sau mỗi văn bản gửi đi: none (mặc định, gửi đúng như đã gõ), cr, lf hoặc crlf. Modem AT cần cr, firmware ESP-AT cần crlf, sketch Arduino đọc đến hết dòng cần lf.</translation>
    </message>
    <message>
        <source>Shows the bytes received in hexadecimal (41 54 0D 0A), and reads the text to send as hexadecimal bytes (4154, 41 54 or 0x41,0x54).</source>
        <translation>Hiển thị các byte nhận được ở dạng thập lục phân (41 54 0D 0A), và đọc văn bản cần gửi như các byte thập lục phân (4154, 41 54 hoặc 0x41,0x54).</translation>
    </message>
    <message>
        <source>--%1 is given more than once.</source>
        <translation>--%1 được chỉ định nhiều hơn một lần.</translation>
    </message>
    <message>
        <source>--%1 cannot go with --%2.</source>
        <translation>Không thể dùng --%1 cùng với --%2.</translation>
    </message>
    <message>
        <source>Unknown line ending &apos;%1&apos;: give none, cr, lf or crlf.</source>
        <translation>Kiểu kết thúc dòng &apos;%1&apos; không hợp lệ: hãy dùng none, cr, lf hoặc crlf.</translation>
    </message>
    <message>
        <source>Appends every byte read from the port to FILE as it arrives, whether or not NHAN is pressed: a regular file, created when it does not exist.</source>
        <translation>Ghi thêm vào cuối tệp FILE mọi byte đọc được từ cổng ngay khi chúng đến, dù có nhấn NHAN hay không: một tệp thông thường, được tạo ra nếu chưa có.</translation>
    </message>
    <message>
        <source>The log file&apos;s name is empty.</source>
        <translation>Tên tệp nhật ký để trống.</translation>
    </message>
    <message>
        <source>it names a device, not a file</source>
        <translation>tên này chỉ một thiết bị, không phải một tệp</translation>
    </message>
    <message>
        <source>With --log, begins each line in the file with the local time its first byte was read, as 2027-01-03 19:40:01.234 and a space. A line ends after LF, CR or CR LF; the bytes are the device&apos;s own, unchanged.</source>
        <translation>Dùng cùng --log: mỗi dòng trong tệp bắt đầu bằng giờ địa phương lúc đọc được byte đầu tiên của dòng, dạng 2027-01-03 19:40:01.234 và một dấu cách. Một dòng kết thúc sau LF, CR hoặc CR LF; các byte vẫn đúng như thiết bị gửi, không thay đổi.</translation>
    </message>
    <message>
        <source>--log-time goes only with --log: it times the lines of the log file.</source>
        <translation>--log-time chỉ dùng được với --log: tùy chọn này ghi giờ cho các dòng của tệp nhật ký.</translation>
    </message>
    <message>
        <source>Lets the device pace the data: none (the default), rtscts (by the RTS and CTS lines) or xonxoff (by the XON and XOFF characters, which then never reach the lower box or the log).</source>
        <translation>Để thiết bị điều khiển luồng dữ liệu: none (mặc định), rtscts (bằng hai đường RTS và CTS) hoặc xonxoff (bằng các ký tự XON và XOFF, khi đó chúng không bao giờ xuất hiện trong ô dưới hay trong tệp nhật ký).</translation>
    </message>
    <message>
        <source>Raises the DTR line while the port is open (on, the default) or keeps it low (off). Many boards wire DTR or RTS to their reset or boot pin: try off when a board resets or stays in its boot loader.</source>
        <translation>Bật đường DTR trong lúc cổng mở (on, mặc định) hoặc giữ nó tắt (off). Nhiều bo mạch nối DTR hoặc RTS với chân reset hay chân chọn chế độ khởi động: hãy thử off khi bo mạch bị reset hoặc dừng ở bộ nạp khởi động.</translation>
    </message>
    <message>
        <source>Raises the RTS line while the port is open (on, the default) or keeps it low (off); not with --flow rtscts, where the driver drives RTS.</source>
        <translation>Bật đường RTS trong lúc cổng mở (on, mặc định) hoặc giữ nó tắt (off); không dùng được với --flow rtscts, khi đó trình điều khiển tự điều khiển RTS.</translation>
    </message>
    <message>
        <source>Unknown flow control &apos;%1&apos;: give none, rtscts or xonxoff.</source>
        <translation>Cách điều khiển luồng &apos;%1&apos; không hợp lệ: hãy dùng none, rtscts hoặc xonxoff.</translation>
    </message>
    <message>
        <source>Unknown value &apos;%1&apos; for --%2: give on or off.</source>
        <translation>Giá trị &apos;%1&apos; của --%2 không hợp lệ: hãy dùng on hoặc off.</translation>
    </message>
    <message>
        <source>--rts cannot go with --flow rtscts: the driver drives RTS then.</source>
        <translation>--rts không dùng được với --flow rtscts: khi đó trình điều khiển tự điều khiển RTS.</translation>
    </message>
    <message>
        <source>Keeps the window open when the port goes away (a USB adapter unplugged) and reopens the port with the same settings when the same device comes back, on Linux by its /dev/serial/by-id link. NHAN shows where it went and came back. Without it the program ends with error 68.</source>
        <translation>Giữ cửa sổ mở khi mất kết nối với cổng (bộ chuyển đổi USB bị rút ra) và mở lại cổng với cùng thông số khi chính thiết bị đó có lại, trên Linux tìm theo liên kết /dev/serial/by-id của nó. NHAN hiển thị chỗ cổng mất và có lại. Không có tùy chọn này, chương trình kết thúc với lỗi 68.</translation>
    </message>
    <message>
        <source>Usage: %1 [--settings BAUD,PARITY,DATA,STOP] [--line-end ENDING] [--flow FLOW] [--dtr on|off] [--rts on|off] [--hex] [--log FILE [--log-time]] [--reconnect] [PORT]
       %1 --list
       %1 --choose-port
       %1 --port-table[=FILE] | --suggest-port [PORT]
       %1 --help | --version
</source>
        <translation>Cách dùng: %1 [--settings BAUD,PARITY,DATA,STOP] [--line-end ENDING] [--flow FLOW] [--dtr on|off] [--rts on|off] [--hex] [--log FILE [--log-time]] [--reconnect] [PORT]
           %1 --list
           %1 --choose-port
           %1 --port-table[=FILE] | --suggest-port [PORT]
           %1 --help | --version
</translation>
    </message>
    <message>
        <source>Asks for the port, its speed, line ending, flow control and lines, saves them where the desktop&apos;s menu starts Morvanel from, and opens the window with them. Takes nothing else.</source>
        <translation>Hỏi cổng, tốc độ baud, ký tự kết thúc dòng, điều khiển luồng và các đường tín hiệu của cổng, lưu chúng vào mục mà trình đơn ứng dụng dùng để chạy Morvanel, rồi mở cửa sổ với chúng. Không nhận gì thêm.</translation>
    </message>
    <message>
        <source>--choose-port takes nothing else.</source>
        <translation>--choose-port không nhận gì thêm.</translation>
    </message>
</context>
<context>
    <name>DesktopEntry</name>
    <message>
        <source>the folder cannot be made</source>
        <translation>không tạo được thư mục</translation>
    </message>
</context>
<context>
    <name>DisplayCheck</name>
    <message>
        <source>Morvanel needs a display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty).
Run it in a graphical session, over &apos;ssh -X&apos;, or under xvfb-run.
</source>
        <translation>Morvanel cần một máy chủ hiển thị (X hoặc Wayland), nhưng chưa có máy chủ hiển thị nào được đặt (DISPLAY và WAYLAND_DISPLAY đều trống).
Hãy chạy Morvanel trong một phiên làm việc đồ họa, qua &apos;ssh -X&apos;, hoặc chạy Morvanel bằng xvfb-run.
</translation>
    </message>
    <message>
        <source>the Wayland compositor at %1 (WAYLAND_DISPLAY) does not answer</source>
        <translation>trình tổng hợp Wayland tại %1 (WAYLAND_DISPLAY) không phản hồi</translation>
    </message>
    <message>
        <source>only Wayland is asked for, and WAYLAND_DISPLAY is empty</source>
        <translation>chỉ Wayland được yêu cầu, mà WAYLAND_DISPLAY lại trống</translation>
    </message>
    <message>
        <source>the X server of DISPLAY=%1 does not answer</source>
        <translation>máy chủ X của DISPLAY=%1 không phản hồi</translation>
    </message>
    <message>
        <source>only X11 is asked for, and DISPLAY is empty</source>
        <translation>chỉ X11 được yêu cầu, mà DISPLAY lại trống</translation>
    </message>
    <message>
        <source>Morvanel cannot open its window: %1.
Check that the display is running and that you may use it (xhost, XAUTHORITY), or run Morvanel under xvfb-run.
</source>
        <translation>Morvanel không mở được cửa sổ: %1.
Hãy kiểm tra xem máy chủ hiển thị có đang chạy không và bạn có được phép dùng nó không (xhost, XAUTHORITY), hoặc chạy Morvanel bằng xvfb-run.
</translation>
    </message>
</context>
<context>
    <name>InstalledCopy</name>
    <message>
        <source> To make the desktop&apos;s menu open another port, choose &quot;Choose the serial port…&quot; on Morvanel&apos;s icon there (some desktops show it with a right click), or run morvanel --choose-port.</source>
        <translation> Để trình đơn ứng dụng mở một cổng khác, hãy chọn &quot;Chọn cổng nối tiếp…&quot; trên biểu tượng của Morvanel ở đó (một số môi trường đồ họa hiển thị mục này khi nhấp chuột phải), hoặc chạy morvanel --choose-port.</translation>
    </message>
    <message>
        <source> To make the Start-menu entry open another port, choose &quot;Choose the serial port&quot; in the Start menu, or run Morvanel.exe --choose-port.</source>
        <translation> Để mục Morvanel trong menu Bắt đầu mở một cổng khác, hãy chọn &quot;Chọn cổng nối tiếp&quot; trong menu Bắt đầu, hoặc chạy Morvanel.exe --choose-port.</translation>
    </message>
</context>
<context>
    <name>LaunchEntry</name>
    <message>
        <source>Open saves the choice for Morvanel in the desktop&apos;s menu, then opens the window.</source>
        <translation>Mở sẽ lưu lựa chọn cho Morvanel trong trình đơn ứng dụng, rồi mở cửa sổ.</translation>
    </message>
    <message>
        <source>This Morvanel runs from a build tree, not installed, so the desktop&apos;s menu does not start it: Open only opens the window, and saves nothing.</source>
        <translation>Morvanel này chạy từ cây biên dịch, chưa được cài đặt, nên trình đơn ứng dụng không chạy nó: Mở chỉ mở cửa sổ và không lưu gì.</translation>
    </message>
    <message>
        <source>The Start menu&apos;s folder cannot be found.</source>
        <translation>Không tìm thấy thư mục của menu Bắt đầu.</translation>
    </message>
    <message>
        <source>Open saves the choice in Morvanel&apos;s Start-menu shortcut, then opens the window.</source>
        <translation>Mở sẽ lưu lựa chọn vào lối tắt của Morvanel trong menu Bắt đầu, rồi mở cửa sổ.</translation>
    </message>
    <message>
        <source>This copy of Morvanel was not installed by its setup program, so it has no Start-menu shortcut to change: Open only opens the window.</source>
        <translation>Bản Morvanel này không được cài bằng chương trình cài đặt, nên không có lối tắt nào trong menu Bắt đầu để thay đổi: Mở chỉ mở cửa sổ.</translation>
    </message>
</context>
<context>
    <name>LineMarks</name>
    <message>
        <source>1 byte lost</source>
        <translation>mất 1 byte</translation>
    </message>
    <message>
        <source>at least 1 byte lost</source>
        <translation>mất ít nhất 1 byte</translation>
    </message>
    <message>
        <source>1 earlier byte is only in %1</source>
        <translation>1 byte trước đó chỉ có trong %1</translation>
    </message>
    <message>
        <source>%1 bytes lost</source>
        <translation>mất %1 byte</translation>
    </message>
    <message>
        <source>at least %1 bytes lost</source>
        <translation>mất ít nhất %1 byte</translation>
    </message>
    <message>
        <source>bytes lost</source>
        <translation>mất byte</translation>
    </message>
    <message>
        <source>break</source>
        <translation>tín hiệu break</translation>
    </message>
    <message>
        <source>%1 breaks</source>
        <translation>%1 tín hiệu break</translation>
    </message>
    <message>
        <source>%1 earlier bytes are only in %2</source>
        <translation>%1 byte trước đó chỉ có trong %2</translation>
    </message>
    <message>
        <source>port gone %1</source>
        <translation>cổng mất lúc %1</translation>
    </message>
    <message>
        <source>port back %1</source>
        <translation>cổng có lại lúc %1</translation>
    </message>
</context>
<context>
    <name>PortList</name>
    <message>
        <source> Serial ports on this machine: %1. Start Morvanel with one of them, for example: %2 %3</source>
        <translation> Các cổng nối tiếp trên máy này: %1. Hãy khởi động Morvanel với một trong các cổng đó, ví dụ: %2 %3</translation>
    </message>
    <message>
        <source>No serial port was found on this machine.
</source>
        <translation>Không tìm thấy cổng nối tiếp nào trên máy này.
</translation>
    </message>
    <message>
        <source>UART (type %1)</source>
        <translation>UART (loại %1)</translation>
    </message>
    <message>
        <source>device path</source>
        <translation>đường dẫn thiết bị</translation>
    </message>
    <message>
        <source>Port number 1 to %1 (port N is /dev/ttyS{N-1}; port 1 when none is given), or the device path of a serial port, for example /dev/ttyUSB0.</source>
        <translation>Số cổng từ 1 đến %1 (cổng N là /dev/ttyS{N-1}; cổng 1 khi không chỉ định cổng nào), hoặc đường dẫn thiết bị của một cổng nối tiếp, ví dụ /dev/ttyUSB0.</translation>
    </message>
    <message>
        <source> No serial port was found on this machine. To see Morvanel work without hardware, run scripts/demo from its source tree, or start it with a simulated device&apos;s pseudo-terminal: morvanel /dev/pts/N</source>
        <translation> Không tìm thấy cổng nối tiếp nào trên máy này. Để thử Morvanel khi không có phần cứng, hãy chạy scripts/demo trong cây mã nguồn của nó, hoặc khởi động nó với thiết bị đầu cuối giả của một thiết bị mô phỏng: morvanel /dev/pts/N</translation>
    </message>
    <message>
        <source>Its group %1 may use it: join that group with sudo adduser $USER %1, then log out and in again.</source>
        <translation>Nhóm %1 có quyền dùng thiết bị này: hãy thêm tài khoản của bạn vào nhóm đó bằng lệnh sudo adduser $USER %1, rồi đăng xuất và đăng nhập lại.</translation>
    </message>
    <message>
        <source>It belongs to the user %1 and the group %2; ask the administrator of this machine for access (ls -l %3 shows who may open it).</source>
        <translation>Thiết bị thuộc về người dùng %1 và nhóm %2; hãy xin quản trị viên của máy này cấp quyền truy cập (ls -l %3 cho biết ai được phép mở nó).</translation>
    </message>
    <message>
        <source>serial device</source>
        <translation>thiết bị nối tiếp</translation>
    </message>
    <message>
        <source>serial device (driver %1)</source>
        <translation>thiết bị nối tiếp (trình điều khiển %1)</translation>
    </message>
    <message>
        <source>port name</source>
        <translation>tên cổng</translation>
    </message>
    <message>
        <source> No serial port was found on this machine. Connect the serial adapter (Device Manager shows the COM port its driver gives it under &quot;Ports&quot;), then start Morvanel with that port, for example: Morvanel.exe COM3</source>
        <translation> Không tìm thấy cổng nối tiếp nào trên máy này. Hãy cắm bộ chuyển đổi nối tiếp (số cổng COM mà trình điều khiển gán cho nó hiển thị trong Trình quản lý Thiết bị, mục &quot;Cổng (COM &amp; LPT)&quot;, trong tiếng Anh &quot;Ports (COM &amp; LPT)&quot;), rồi khởi động Morvanel với cổng đó, ví dụ: Morvanel.exe COM3</translation>
    </message>
    <message>
        <source>Port number 1 to %1 (port N is COMN; port 1, COM1, when none is given), or the name of a serial port, for example COM3, COM10: or \\.\COM10 (a name without \, / or : is a port, CNCA0 too).</source>
        <translation>Số cổng từ 1 đến %1 (cổng N là COMN; cổng 1, tức COM1, khi không chỉ định cổng nào), hoặc tên của một cổng nối tiếp, ví dụ COM3, COM10: hoặc \\.\COM10 (một tên không có \, / hay : là một cổng, CNCA0 cũng vậy).</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>Thiếu giá trị sau &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>Có giá trị không mong đợi sau &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Tùy chọn không xác định: &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>Các tùy chọn không xác định: %1.</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Tùy chọn:</translation>
    </message>
    <message>
        <source>Arguments:</source>
        <translation>Đối số:</translation>
    </message>
    <message>
        <source>Displays help on commandline options.</source>
        <translation>Hiển thị trợ giúp về các tùy chọn dòng lệnh.</translation>
    </message>
    <message>
        <source>Displays version information.</source>
        <translation>Hiển thị thông tin phiên bản.</translation>
    </message>
</context>
<context>
    <name>SendProgressView</name>
    <message>
        <source>Less than a second left.</source>
        <translation>Còn chưa đến một giây.</translation>
    </message>
    <message>
        <source>About %1 s left.</source>
        <translation>Còn khoảng %1 giây.</translation>
    </message>
    <message>
        <source>About %1 min %2 s left.</source>
        <translation>Còn khoảng %1 phút %2 giây.</translation>
    </message>
    <message>
        <source>About %1 h %2 min left.</source>
        <translation>Còn khoảng %1 giờ %2 phút.</translation>
    </message>
    <message>
        <source>Sending</source>
        <translation>Đang gửi</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>Sent %1 of %2 bytes.</source>
        <translation>Đã gửi %1 trên %2 byte.</translation>
    </message>
</context>
<context>
    <name>SerialControl</name>
    <message>
        <source>The serial device %1 has gone away (disconnected or hung up). Reconnect it and start again.</source>
        <translation>Mất kết nối với thiết bị nối tiếp %1 (thiết bị bị rút ra hoặc đường truyền bị ngắt). Hãy kết nối lại rồi khởi động lại Morvanel.</translation>
    </message>
    <message>
        <source>The Input property can only be read.</source>
        <translation>Thuộc tính Input chỉ đọc được.</translation>
    </message>
    <message>
        <source>The serial control has no property with dispatch id %1.</source>
        <translation>Điều khiển nối tiếp không có thuộc tính nào mang mã dispatch %1.</translation>
    </message>
    <message>
        <source>The Output property can only be written.</source>
        <translation>Thuộc tính Output chỉ ghi được.</translation>
    </message>
    <message>
        <source>The port number cannot change while port %1 is open.</source>
        <translation>Không thể đổi số cổng khi cổng %1 đang mở.</translation>
    </message>
    <message>
        <source>Invalid port number %1: use 1 to 16.</source>
        <translation>Số cổng %1 không hợp lệ: hãy dùng từ 1 đến 16.</translation>
    </message>
    <message>
        <source>Port %1 (%2) is already open.</source>
        <translation>Cổng %1 (%2) đã được mở rồi.</translation>
    </message>
    <message>
        <source>Invalid line settings &quot;%1&quot;: write them as baud,parity,data,stop, for example 9600,n,8,1.</source>
        <translation>Thông số đường truyền &quot;%1&quot; không hợp lệ: hãy viết theo dạng baud,parity,data,stop, ví dụ 9600,n,8,1.</translation>
    </message>
    <message>
        <source>Port %1 is not open.</source>
        <translation>Cổng %1 chưa được mở.</translation>
    </message>
    <message>
        <source>Invalid input mode %1: use 0 (text) or 1 (binary).</source>
        <translation>Chế độ nhận %1 không hợp lệ: hãy dùng 0 (văn bản) hoặc 1 (nhị phân).</translation>
    </message>
    <message>
        <source>The InputEvents property can only be read.</source>
        <translation>Thuộc tính InputEvents chỉ đọc được.</translation>
    </message>
    <message>
        <source>Invalid flow control %1: use 0 (none), 1 (RTS/CTS) or 2 (XON/XOFF).</source>
        <translation>Cách điều khiển luồng %1 không hợp lệ: hãy dùng 0 (không có), 1 (RTS/CTS) hoặc 2 (XON/XOFF).</translation>
    </message>
    <message>
        <source>The serial device %1 took no data for %2 seconds; %3 of %4 bytes were sent.</source>
        <translation>Thiết bị nối tiếp %1 không nhận dữ liệu nào trong %2 giây; đã gửi được %3 trên %4 byte.</translation>
    </message>
    <message>
        <source>Check the cable and the device at the other end.</source>
        <translation>Hãy kiểm tra cáp và thiết bị ở đầu bên kia.</translation>
    </message>
    <message>
        <source>RTS/CTS flow control is on and the device at the other end holds CTS off: check that it is ready, and that the cable carries RTS and CTS.</source>
        <translation>Điều khiển luồng RTS/CTS đang bật và thiết bị ở đầu bên kia đang giữ CTS tắt: hãy kiểm tra thiết bị đó đã sẵn sàng chưa, và cáp có nối RTS và CTS không.</translation>
    </message>
    <message>
        <source>XON/XOFF flow control is on and the device at the other end sent XOFF and no XON since: check that it is ready.</source>
        <translation>Điều khiển luồng XON/XOFF đang bật và thiết bị ở đầu bên kia đã gửi XOFF mà chưa gửi lại XON: hãy kiểm tra thiết bị đó đã sẵn sàng chưa.</translation>
    </message>
    <message>
        <source>XON/XOFF is on: the device at the other end may have sent XOFF and no XON since. Check the cable and the device at the other end.</source>
        <translation>XON/XOFF đang bật: có thể thiết bị ở đầu bên kia đã gửi XOFF mà chưa gửi lại XON. Hãy kiểm tra cáp và thiết bị ở đầu bên kia.</translation>
    </message>
    <message>
        <source> Of the %1 bytes to send, %2 were sent before it went.</source>
        <translation> Trong %1 byte cần gửi, %2 byte đã được gửi trước khi mất kết nối.</translation>
    </message>
    <message>
        <source>The port is gone; Morvanel reopens it when it comes back (%1).</source>
        <translation>Mất kết nối với cổng; Morvanel sẽ mở lại cổng khi cổng có lại (%1).</translation>
    </message>
</context>
<context>
    <name>SerialDevice</name>
    <message>
        <source> Close that program and start again.</source>
        <translation> Hãy đóng chương trình đó rồi khởi động lại Morvanel.</translation>
    </message>
    <message>
        <source> That program is &quot;%1&quot;: close it and start again.</source>
        <translation> Chương trình đó là &quot;%1&quot;: hãy đóng nó rồi khởi động lại Morvanel.</translation>
    </message>
    <message>
        <source>a directory</source>
        <translation>một thư mục</translation>
    </message>
    <message>
        <source>a regular file</source>
        <translation>một tệp thông thường</translation>
    </message>
    <message>
        <source>a named pipe (FIFO)</source>
        <translation>một ống dẫn có tên (FIFO)</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>một socket</translation>
    </message>
    <message>
        <source>a block device</source>
        <translation>một thiết bị khối</translation>
    </message>
    <message>
        <source>not a device</source>
        <translation>một thứ không phải thiết bị</translation>
    </message>
    <message>
        <source>%1 is not a serial device: it is %2.</source>
        <translation>%1 không phải là thiết bị nối tiếp: đó là %2.</translation>
    </message>
    <message>
        <source>The serial device %1 cannot use the line settings %2.</source>
        <translation>Thiết bị nối tiếp %1 không dùng được thông số đường truyền %2.</translation>
    </message>
    <message>
        <source>%1 is not a serial device (%2).</source>
        <translation>%1 không phải là thiết bị nối tiếp (%2).</translation>
    </message>
    <message>
        <source>The serial device %1 refused the line settings %2.</source>
        <translation>Thiết bị nối tiếp %1 đã từ chối thông số đường truyền %2.</translation>
    </message>
    <message>
        <source>a loop of symbolic links</source>
        <translation>một vòng lặp liên kết tượng trưng</translation>
    </message>
    <message>
        <source>The serial port device %1 does not exist or has no hardware behind it (%2). Check that the serial adapter is connected.</source>
        <translation>Thiết bị cổng nối tiếp %1 không tồn tại hoặc không có phần cứng thực (%2). Hãy kiểm tra xem bộ chuyển đổi nối tiếp đã được cắm chưa.</translation>
    </message>
    <message>
        <source>Permission denied on the serial port device %1.</source>
        <translation>Không có quyền truy cập thiết bị cổng nối tiếp %1.</translation>
    </message>
    <message>
        <source>The serial port %1 is in use by another program. Close that program and start again.</source>
        <translation>Cổng nối tiếp %1 đang được một chương trình khác sử dụng. Hãy đóng chương trình đó rồi khởi động lại Morvanel.</translation>
    </message>
    <message>
        <source>The serial port device %1 cannot be opened: %2.</source>
        <translation>Không mở được thiết bị cổng nối tiếp %1: %2.</translation>
    </message>
    <message>
        <source>a character device that is not a terminal</source>
        <translation>một thiết bị ký tự không phải là thiết bị đầu cuối</translation>
    </message>
    <message>
        <source>the master side of a pseudo-terminal (the side to open is its other one, under /dev/pts/)</source>
        <translation>phía chủ của một thiết bị đầu cuối giả (phía cần mở là phía còn lại, nằm trong /dev/pts/)</translation>
    </message>
    <message>
        <source>The serial port %1 is in use by another program (it holds a lock on the port). Another serial program has it open (a terminal such as minicom, picocom or screen, or a modem manager): close that program and start again.</source>
        <translation>Cổng nối tiếp %1 đang được một chương trình khác sử dụng (chương trình đó giữ khóa trên cổng). Một chương trình nối tiếp khác đang mở cổng (một trình đầu cuối như minicom, picocom hay screen, hoặc một trình quản lý modem): hãy đóng chương trình đó rồi khởi động lại Morvanel.</translation>
    </message>
    <message>
        <source>The serial port %1 is in use by another program (it holds the port in exclusive mode). Close that program and start again.</source>
        <translation>Cổng nối tiếp %1 đang được một chương trình khác sử dụng (chương trình đó giữ cổng ở chế độ độc quyền). Hãy đóng chương trình đó rồi khởi động lại Morvanel.</translation>
    </message>
    <message>
        <source>Reading from the serial port %1 failed: %2.</source>
        <translation>Không đọc được từ cổng nối tiếp %1: %2.</translation>
    </message>
    <message>
        <source>The serial device %1 has gone away (disconnected or hung up).</source>
        <translation>Mất kết nối với thiết bị nối tiếp %1 (thiết bị bị rút ra hoặc đường truyền bị ngắt).</translation>
    </message>
    <message>
        <source>Writing to the serial port %1 failed: %2.</source>
        <translation>Không ghi được vào cổng nối tiếp %1: %2.</translation>
    </message>
    <message>
        <source>system error %1</source>
        <translation>lỗi hệ thống %1</translation>
    </message>
    <message>
        <source> (system error %1)</source>
        <translation> (lỗi hệ thống %1)</translation>
    </message>
    <message>
        <source>The serial device %1 refused the line settings %2%3.</source>
        <translation>Thiết bị nối tiếp %1 đã từ chối thông số đường truyền %2%3.</translation>
    </message>
    <message>
        <source>The serial port %1 does not exist (%2). Check that the serial adapter is connected.</source>
        <translation>Cổng nối tiếp %1 không tồn tại (%2). Hãy kiểm tra xem bộ chuyển đổi nối tiếp đã được cắm chưa.</translation>
    </message>
    <message>
        <source>The serial port %1 is in use by another program (%2). Close that program and start again.</source>
        <translation>Cổng nối tiếp %1 đang được một chương trình khác sử dụng (%2). Hãy đóng chương trình đó rồi khởi động lại Morvanel.</translation>
    </message>
    <message>
        <source>The serial port %1 cannot be opened: %2.</source>
        <translation>Không mở được cổng nối tiếp %1: %2.</translation>
    </message>
    <message>
        <source>The serial device %1 refused its timeouts (%2).</source>
        <translation>Thiết bị nối tiếp %1 đã từ chối thời gian chờ được đặt cho nó (%2).</translation>
    </message>
    <message>
        <source>The serial port %1 may be in use by another program: its lock file %2 is empty, as a lock file is while the program taking the port writes its process number into it. Start again in a moment; if no program uses the port, the lock file is left over: have its owner or the administrator remove it.</source>
        <translation>Cổng nối tiếp %1 có thể đang được một chương trình khác sử dụng: tệp khóa %2 của cổng đang trống, như mọi tệp khóa khi chương trình vừa tạo ra nó chưa kịp ghi mã tiến trình của mình vào. Hãy khởi động lại sau giây lát; nếu không có chương trình nào dùng cổng, tệp khóa đó là tệp sót lại: hãy nhờ chủ của nó hoặc quản trị viên xóa nó đi.</translation>
    </message>
    <message>
        <source>The serial port %1 may be in use by another program: its lock file %2 exists but cannot be read (%3), so Morvanel cannot tell whether the program that made it still runs. If no program uses the port, the lock file is left over: have its owner or the administrator remove it.</source>
        <translation>Cổng nối tiếp %1 có thể đang được một chương trình khác sử dụng: tệp khóa %2 của cổng có tồn tại nhưng không đọc được (%3), nên Morvanel không biết chương trình đã tạo ra nó còn chạy hay không. Nếu không có chương trình nào dùng cổng, tệp khóa đó là tệp sót lại: hãy nhờ chủ của nó hoặc quản trị viên xóa nó đi.</translation>
    </message>
    <message>
        <source>The serial port %1 is in use by another program (process %2 holds its lock file %3).</source>
        <translation>Cổng nối tiếp %1 đang được một chương trình khác sử dụng (tiến trình %2 giữ tệp khóa %3 của cổng).</translation>
    </message>
    <message>
        <source>%1 stands for the controlling terminal of the program that opens it, and Morvanel has none: it was not started from a terminal (%2). A terminal is no serial port either: name the port&apos;s own device, such as /dev/ttyUSB0.</source>
        <translation>%1 luôn trỏ tới thiết bị đầu cuối điều khiển của chương trình mở nó, mà Morvanel không có thiết bị đó: Morvanel không được khởi động từ một thiết bị đầu cuối (%2). Một thiết bị đầu cuối cũng không phải là cổng nối tiếp: hãy chỉ định chính thiết bị của cổng, như /dev/ttyUSB0.</translation>
    </message>
    <message>
        <source>The serial port device %1 has no hardware behind it: the system has a node for the port, but no UART answers there (%2).</source>
        <translation>Thiết bị cổng nối tiếp %1 không có phần cứng thực: hệ thống có nút thiết bị cho cổng, nhưng không có UART nào phản hồi ở đó (%2).</translation>
    </message>
    <message>
        <source>: it is a disk file</source>
        <translation>: đó là một tệp trên đĩa</translation>
    </message>
    <message>
        <source>: it is a pipe or a socket</source>
        <translation>: đó là một ống dẫn có tên (FIFO) hoặc một socket</translation>
    </message>
    <message>
        <source>: it is a character device that is not a serial port</source>
        <translation>: đó là một thiết bị ký tự không phải là cổng nối tiếp</translation>
    </message>
    <message>
        <source>%1 is not a serial device%2 (%3).</source>
        <translation>%1 không phải là thiết bị nối tiếp%2 (%3).</translation>
    </message>
    <message>
        <source>The serial device %1 refused the line settings %2 with %3 flow control.</source>
        <translation>Thiết bị nối tiếp %1 đã từ chối thông số đường truyền %2 với điều khiển luồng %3.</translation>
    </message>
    <message>
        <source>The serial device %1 refused the line settings %2 with %3 flow control%4.</source>
        <translation>Thiết bị nối tiếp %1 đã từ chối thông số đường truyền %2 với điều khiển luồng %3%4.</translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>The serial control told of the line in a form that cannot be read.</source>
        <translation>Điều khiển nối tiếp báo về đường truyền ở một dạng không đọc được.</translation>
    </message>
</context>
<context>
    <name>morvanel::Application</name>
    <message>
        <source>Out of memory.</source>
        <translation>Hết bộ nhớ.</translation>
    </message>
    <message>
        <source>Internal error: %1</source>
        <translation>Lỗi nội bộ: %1</translation>
    </message>
    <message>
        <source>Internal error.</source>
        <translation>Lỗi nội bộ.</translation>
    </message>
    <message>
        <source>Error %1: %2</source>
        <translation>Lỗi %1: %2</translation>
    </message>
</context>
<context>
    <name>morvanel::Form1</name>
    <message>
        <source>Sends text on serial port 1 and shows what arrives there.</source>
        <translation>Gửi văn bản qua cổng nối tiếp 1 và hiển thị những gì nhận được ở đó.</translation>
    </message>
    <message>
        <source>Text to send</source>
        <translation>Văn bản cần gửi</translation>
    </message>
    <message>
        <source>Received text</source>
        <translation>Văn bản đã nhận</translation>
    </message>
    <message>
        <source>Type here the text that TRUYEN sends on the serial line</source>
        <translation>Gõ vào đây văn bản mà TRUYEN gửi qua đường truyền nối tiếp</translation>
    </message>
    <message>
        <source>Send: sends the text of the upper box on the serial line</source>
        <translation>Gửi: gửi văn bản trong ô phía trên qua đường truyền nối tiếp</translation>
    </message>
    <message>
        <source>Shows what NHAN collected from the serial line the last time it was pressed</source>
        <translation>Hiển thị những gì NHAN đã nhận từ đường truyền nối tiếp trong lần bấm gần nhất</translation>
    </message>
    <message>
        <source>Receive: shows in the lower box everything received since the last time</source>
        <translation>Nhận: hiển thị trong ô phía dưới mọi thứ đã nhận được kể từ lần trước</translation>
    </message>
    <message>
        <source>Exit: ends the program; Esc does the same</source>
        <translation>Thoát: kết thúc chương trình; phím Esc cũng vậy</translation>
    </message>
    <message>
        <source>Character %1, &quot;%2&quot;, is not a hexadecimal digit.</source>
        <translation>Ký tự thứ %1, &quot;%2&quot;, không phải chữ số thập lục phân.</translation>
    </message>
    <message>
        <source>A digit is missing at character %1: each byte is two hexadecimal digits.</source>
        <translation>Thiếu một chữ số ở ký tự thứ %1: mỗi byte gồm hai chữ số thập lục phân.</translation>
    </message>
    <message>
        <source>A digit is missing in characters %1 to %2: each byte is two hexadecimal digits.</source>
        <translation>Thiếu một chữ số trong các ký tự từ %1 đến %2: mỗi byte gồm hai chữ số thập lục phân.</translation>
    </message>
    <message>
        <source>Nothing was sent: the text to send is not hexadecimal bytes. %1

Write each byte as two digits 0-9 and A-F, for example 41 54 0D or 0x41,0x54.</source>
        <translation>Chưa gửi gì: văn bản cần gửi không phải là các byte thập lục phân. %1

Hãy viết mỗi byte bằng hai chữ số 0-9 và A-F, ví dụ 41 54 0D hoặc 0x41,0x54.</translation>
    </message>
</context>
<context>
    <name>morvanel::PortChooser</name>
    <message>
        <source>Choose the serial port</source>
        <translation>Chọn cổng nối tiếp</translation>
    </message>
    <message>
        <source>Serial &amp;port:</source>
        <translation>&amp;Cổng nối tiếp:</translation>
    </message>
    <message>
        <source>No serial port is connected; plug one in</source>
        <translation>Chưa có cổng nối tiếp nào được kết nối; hãy cắm một cổng vào</translation>
    </message>
    <message>
        <source>&amp;Speed (bit/s):</source>
        <translation>&amp;Tốc độ baud (bit/s):</translation>
    </message>
    <message>
        <source>&amp;Line ending:</source>
        <translation>&amp;Ký tự kết thúc dòng:</translation>
    </message>
    <message>
        <source>None (the text exactly as typed)</source>
        <translation>Không có (gửi văn bản đúng như đã gõ)</translation>
    </message>
    <message>
        <source>CR</source>
        <translation>CR</translation>
    </message>
    <message>
        <source>LF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>CR LF</source>
        <translation>CR LF</translation>
    </message>
    <message>
        <source>&amp;Flow control:</source>
        <translation>Điều khiển &amp;luồng:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Không có</translation>
    </message>
    <message>
        <source>RTS/CTS (hardware)</source>
        <translation>RTS/CTS (phần cứng)</translation>
    </message>
    <message>
        <source>XON/XOFF (software)</source>
        <translation>XON/XOFF (phần mềm)</translation>
    </message>
    <message>
        <source>&amp;DTR on</source>
        <translation>Bật &amp;DTR</translation>
    </message>
    <message>
        <source>&amp;RTS on</source>
        <translation>Bật &amp;RTS</translation>
    </message>
    <message>
        <source>Reopen the port &amp;when it comes back</source>
        <translation>Mở lạ&amp;i cổng khi cổng có lại</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Mở</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>morvanel::TextBox</name>
    <message>
        <source>[1 more code point not shown]</source>
        <translation>[còn 1 điểm mã không hiển thị]</translation>
    </message>
    <message>
        <source>[%1 more code points not shown]</source>
        <translation>[còn %1 điểm mã không hiển thị]</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Hoàn tác</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Làm lại</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Cắt</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Sao chép</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Dán</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Xóa</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Chọn tất cả</translation>
    </message>
</context>
</TS>
