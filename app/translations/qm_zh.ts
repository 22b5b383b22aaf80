<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutWidget</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Build:</source>
        <translation>构建：</translation>
    </message>
</context>
<context>
    <name>FILEBAR</name>
    <message>
        <source>Select record directory</source>
        <translation>请选择录像目录</translation>
    </message>
    <message>
        <source>View</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>MP4</source>
        <translation>MP4</translation>
    </message>
</context>
<context>
    <name>FILEVIEW</name>
    <message>
        <source> 1-Jan.</source>
        <translation> 1月</translation>
    </message>
    <message>
        <source> 2-Feb.</source>
        <translation> 2月</translation>
    </message>
    <message>
        <source> 3-Mar.</source>
        <translation> 3月</translation>
    </message>
    <message>
        <source> 4-Apr.</source>
        <translation> 4月</translation>
    </message>
    <message>
        <source> 5-May</source>
        <translation> 5月</translation>
    </message>
    <message>
        <source> 6-Jun.</source>
        <translation> 6月</translation>
    </message>
    <message>
        <source> 7-Jul.</source>
        <translation> 7月</translation>
    </message>
    <message>
        <source> 8-Aug.</source>
        <translation> 8月</translation>
    </message>
    <message>
        <source> 9-Sept.</source>
        <translation> 9月</translation>
    </message>
    <message>
        <source>10-Oct.</source>
        <translation>10月</translation>
    </message>
    <message>
        <source>11-Nov.</source>
        <translation>11月</translation>
    </message>
    <message>
        <source>12-Dec.</source>
        <translation>12月</translation>
    </message>
</context>
<context>
    <name>IPCInfo</name>
    <message>
        <source>Camera model:</source>
        <translation>摄像机型号：</translation>
    </message>
    <message>
        <source>MAC:</source>
        <translation>MAC：</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>固件版本：</translation>
    </message>
    <message>
        <source>Wifi:</source>
        <translation>WiFi：</translation>
    </message>
    <message>
        <source>Micro SD Card:</source>
        <translation>Micro SD 卡：</translation>
    </message>
    <message>
        <source>Alarm Switch:</source>
        <translation>报警开关：</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>开</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>关</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>IPCInfoWidget</name>
    <message>
        <source>Camera Information</source>
        <translation>摄像机信息</translation>
    </message>
    <message>
        <source>NULL</source>
        <translation>无</translation>
    </message>
</context>
<context>
    <name>ListBarView</name>
    <message>
        <source>OffLine</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Share by:</source>
        <translation>分享者：</translation>
    </message>
    <message>
        <source>Obtaining...</source>
        <translation>正在获取...</translation>
    </message>
    <message>
        <source>Capacity:</source>
        <translation>容量：</translation>
    </message>
    <message>
        <source>NULL</source>
        <translation>无</translation>
    </message>
    <message>
        <source>No memory card detected</source>
        <translation>未检测到存储卡</translation>
    </message>
</context>
<context>
    <name>ListData</name>
    <message>
        <source>My Camera</source>
        <translation>我的摄像机</translation>
    </message>
</context>
<context>
    <name>ListItem</name>
    <message>
        <source>Wifi:</source>
        <translation>WiFi：</translation>
    </message>
    <message>
        <source>Camera Information</source>
        <translation>摄像机信息</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Welcome</source>
        <translation>欢迎使用</translation>
    </message>
</context>
<context>
    <name>MP4ConvertWidget</name>
    <message>
        <source>H264 Convert</source>
        <translation>H264 转换</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>转换</translation>
    </message>
    <message>
        <source>Begin Time</source>
        <translation>开始时间</translation>
    </message>
    <message>
        <source>End Time</source>
        <translation>结束时间</translation>
    </message>
    <message>
        <source>Times</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Output location:</source>
        <translation>输出位置：</translation>
    </message>
    <message>
        <source>MP4 File:</source>
        <translation>MP4 文件：</translation>
    </message>
    <message>
        <source>The end time must be after the begin time.</source>
        <translation>结束时间必须晚于开始时间。</translation>
    </message>
    <message>
        <source>Stop Convert</source>
        <translation>停止转换</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Record failed!</source>
        <translation>录像失败！</translation>
    </message>
</context>
<context>
    <name>MainView</name>
    <message>
        <source>Please choose the folder where data is saved:</source>
        <translation>请选择数据所在的文件夹：</translation>
    </message>
    <message>
        <source>Search failed.</source>
        <translation>搜索失败。</translation>
    </message>
    <message>
        <source>get credential failed.</source>
        <translation>获取凭证失败。</translation>
    </message>
    <message>
        <source>file not exist.</source>
        <translation>文件不存在。</translation>
    </message>
    <message>
        <source>parse failed.</source>
        <translation>解析失败。</translation>
    </message>
    <message>
        <source>index file parse failed.</source>
        <translation>索引文件解析失败。</translation>
    </message>
    <message>
        <source>The current version has been stop using, please download the latest version.</source>
        <translation>当前版本已停止使用，请下载最新版本。</translation>
    </message>
    <message>
        <source>There is a new version, please download the update.</source>
        <translation>发现新版本，请下载更新。</translation>
    </message>
    <message>
        <source>You are not authorised.</source>
        <translation>您没有权限。</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Loading.</source>
        <translation>加载中…</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>No device yet,please bind the device on app.</source>
        <translation>暂无设备，请先在 App 中绑定设备。</translation>
    </message>
    <message>
        <source>The application has no folder access,Please setting the capture path.</source>
        <translation>程序无权访问该文件夹，请设置抓图路径。</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Camera Information</source>
        <translation>摄像机信息</translation>
    </message>
    <message>
        <source>Capture file location:</source>
        <translation>抓图文件位置：</translation>
    </message>
    <message>
        <source>Capture failed!</source>
        <translation>抓图失败！</translation>
    </message>
    <message>
        <source>Search failed, Please try again latter.</source>
        <translation>搜索失败，请稍后重试。</translation>
    </message>
    <message>
        <source>Order search failed.</source>
        <translation>云存储套餐查询失败。</translation>
    </message>
    <message>
        <source>Directory create failed.</source>
        <translation>创建目录失败。</translation>
    </message>
    <message>
        <source>The disk remaining empty less than 1G bytes, please clean up the disk.</source>
        <translation>磁盘剩余空间不足 1GB，请清理磁盘。</translation>
    </message>
    <message>
        <source>Directory invalid.</source>
        <translation>目录无效。</translation>
    </message>
    <message>
        <source>We have no read and write access!</source>
        <translation>没有读写权限！</translation>
    </message>
    <message>
        <source>File read error!</source>
        <translation>文件读取错误！</translation>
    </message>
    <message>
        <source>File play over!</source>
        <translation>文件播放完毕！</translation>
    </message>
    <message>
        <source>RealPlay failed, Please try again latter.</source>
        <translation>实时预览失败，请稍后重试。</translation>
    </message>
    <message>
        <source>Video disconnect</source>
        <translation>视频连接已断开</translation>
    </message>
    <message>
        <source>Playback over!</source>
        <translation>回放结束！</translation>
    </message>
    <message>
        <source>You have long time without operation, 
you can click play button to start play.</source>
        <translation>您已长时间未操作，
可点击播放按钮重新播放。</translation>
    </message>
    <message>
        <source>One-day play has reached the limit.</source>
        <translation>今日播放时长已达上限。</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>不支持DirectDraw显示</source>
        <translation>不支持DirectDraw显示</translation>
    </message>
    <message>
        <source>Login here</source>
        <translation>点击登录</translation>
    </message>
    <message>
        <source>The camera is connected to a different sever, please re-login to jump to the same server.</source>
        <translation>该摄像机连接在其他服务器上，请重新登录以切换到同一服务器。</translation>
    </message>
    <message>
        <source>Login failed! Please re-login.</source>
        <translation>登录失败！请重新登录。</translation>
    </message>
    <message>
        <source>Connecting to server, Please try again latter.</source>
        <translation>正在连接服务器，请稍后重试。</translation>
    </message>
    <message>
        <source>Camera Offline, Please check network connect.</source>
        <translation>摄像机离线，请检查网络连接。</translation>
    </message>
    <message>
        <source>Please select a device in list.</source>
        <translation>请在列表中选择设备。</translation>
    </message>
    <message>
        <source>Wait for camera information, Please try again latter.</source>
        <translation>正在获取摄像机信息，请稍后重试。</translation>
    </message>
    <message>
        <source>No record file.</source>
        <translation>没有录像文件。</translation>
    </message>
    <message>
        <source>No video files in the directory.</source>
        <translation>该目录下没有视频文件。</translation>
    </message>
    <message>
        <source>Playback failed, Please try again.</source>
        <translation>回放失败，请重试。</translation>
    </message>
    <message>
        <source>Please enter the Original binding account:</source>
        <translation>请输入原绑定账号：</translation>
    </message>
    <message>
        <source>Please enter the customized encryption key:</source>
        <translation>请输入自定义加密密钥：</translation>
    </message>
    <message>
        <source>Wrong encryption key, Decrytion failed!</source>
        <translation>加密密钥错误，解密失败！</translation>
    </message>
    <message>
        <source>Wrong account, Decrytion failed!</source>
        <translation>账号错误，解密失败！</translation>
    </message>
    <message>
        <source>Setting failed!</source>
        <translation>设置失败！</translation>
    </message>
    <message>
        <source>The application has no folder access,Please setting the record path.</source>
        <translation>程序无权访问该文件夹，请设置录像路径。</translation>
    </message>
    <message>
        <source>The record path is too long,Please setting the record path.</source>
        <translation>录像路径过长，请重新设置录像路径。</translation>
    </message>
    <message>
        <source>Please open a play!</source>
        <translation>请先打开播放！</translation>
    </message>
    <message>
        <source>Record failed!</source>
        <translation>录像失败！</translation>
    </message>
    <message>
        <source>Recording time is too short.</source>
        <translation>录像时间太短。</translation>
    </message>
    <message>
        <source>Record file location:</source>
        <translation>录像文件位置：</translation>
    </message>
    <message>
        <source>Please log in first.</source>
        <translation>请先登录。</translation>
    </message>
    <message>
        <source>Mic open failed, Please check you compture and restart client.</source>
        <translation>麦克风打开失败，请检查电脑后重启客户端。</translation>
    </message>
    <message>
        <source>There is no video file at this moment!</source>
        <translation>该时间点没有视频文件！</translation>
    </message>
    <message>
        <source>Connect server......</source>
        <translation>正在连接服务器……</translation>
    </message>
    <message>
        <source>Connecting to server, Please login latter.</source>
        <translation>正在连接服务器，请稍后登录。</translation>
    </message>
    <message>
        <source>Please choose an MP4 file:</source>
        <translation>请选择 MP4 文件：</translation>
    </message>
    <message>
        <source>MP4 files (*.mp4)</source>
        <translation>MP4 文件 (*.mp4)</translation>
    </message>
</context>
<context>
    <name>PLAYCTRL</name>
    <message>
        <source>Realplay</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>LocalFile</source>
        <translation>本地文件</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>SD卡</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>云端</translation>
    </message>
</context>
<context>
    <name>ProjectDef</name>
    <message>
        <source>Connect failure!</source>
        <translation>连接失败！</translation>
    </message>
    <message>
        <source>The account has been registered.</source>
        <translation>该账号已被注册。</translation>
    </message>
    <message>
        <source>The account does not exist.</source>
        <translation>账号不存在。</translation>
    </message>
    <message>
        <source>Incorrect password.</source>
        <translation>密码错误。</translation>
    </message>
    <message>
        <source>Failed to get camera list!</source>
        <translation>获取摄像机列表失败！</translation>
    </message>
    <message>
        <source>No more demo account is available.</source>
        <translation>没有可用的体验账号了。</translation>
    </message>
    <message>
        <source>Login failed,Please check the network settings and try again!</source>
        <translation>登录失败，请检查网络设置后重试！</translation>
    </message>
    <message>
        <source>Failed to add!</source>
        <translation>添加失败！</translation>
    </message>
    <message>
        <source>Failed to delete the camera!</source>
        <translation>删除摄像机失败！</translation>
    </message>
    <message>
        <source>Can not share to yourself.</source>
        <translation>不能分享给自己。</translation>
    </message>
    <message>
        <source>You can&apos;t share to more account.</source>
        <translation>无法再分享给更多账号。</translation>
    </message>
    <message>
        <source>Obtain failed!</source>
        <translation>获取失败！</translation>
    </message>
    <message>
        <source>Incorrect code.</source>
        <translation>验证码错误。</translation>
    </message>
    <message>
        <source>The account is already signed in on another phone or pad.</source>
        <translation>该账号已在其他手机或平板上登录。</translation>
    </message>
    <message>
        <source>Failed to initialize!</source>
        <translation>初始化失败！</translation>
    </message>
    <message>
        <source>Server is offline, reconnecting...</source>
        <translation>服务器离线，正在重新连接…</translation>
    </message>
    <message>
        <source>Camera Offline!</source>
        <translation>摄像机离线！</translation>
    </message>
    <message>
        <source>Connect failed!</source>
        <translation>连接失败！</translation>
    </message>
    <message>
        <source>This firmware does not support the function,please upgrade to the latest firmware.</source>
        <translation>当前固件不支持该功能，请升级到最新固件。</translation>
    </message>
    <message>
        <source>Improper parameter.</source>
        <translation>参数错误。</translation>
    </message>
    <message>
        <source>Connect timeout!</source>
        <translation>连接超时！</translation>
    </message>
    <message>
        <source>Error Code:</source>
        <translation>错误代码:</translation>
    </message>
</context>
<context>
    <name>PtzModule</name>
    <message>
        <source>PTZ Control</source>
        <translation>云台控制</translation>
    </message>
</context>
<context>
    <name>QGnomeTheme</name>
    <message>
        <source>&amp;OK</source>
        <translation>确定(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>取消(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>关闭(&amp;C)</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>否(&amp;N)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ReLogin</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>ReLoginWidget</name>
    <message>
        <source>Switch server</source>
        <translation>切换服务器</translation>
    </message>
</context>
<context>
    <name>SelectDateWidget</name>
    <message>
        <source>Select date</source>
        <translation>选择日期</translation>
    </message>
</context>
<context>
    <name>Setting</name>
    <message>
        <source>Capture:</source>
        <translation>抓图：</translation>
    </message>
    <message>
        <source>View</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Record:</source>
        <translation>录像：</translation>
    </message>
    <message>
        <source>Forget Encryption Key</source>
        <translation>清除已保存的加密密钥</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Directory invalid.</source>
        <translation>目录无效。</translation>
    </message>
    <message>
        <source>A filename cannot contain any of the following characters:
</source>
        <translation>文件名不能包含下列任何字符：
</translation>
    </message>
    <message>
        <source>Capture path does not have write permission.</source>
        <translation>抓图路径没有写入权限。</translation>
    </message>
    <message>
        <source>Record path does not have write permission.</source>
        <translation>录像路径没有写入权限。</translation>
    </message>
    <message>
        <source>We have no read and write access!</source>
        <translation>没有读写权限！</translation>
    </message>
</context>
<context>
    <name>TITLEBAR</name>
    <message>
        <source>Login here</source>
        <translation>点击登录</translation>
    </message>
</context>
<context>
    <name>TimeLineDate</name>
    <message>
        <source>(minute)</source>
        <translation>(分)</translation>
    </message>
    <message>
        <source>(hour)</source>
        <translation>(时)</translation>
    </message>
    <message>
        <source>Select
Date</source>
        <translation>选择
日期</translation>
    </message>
</context>
<context>
    <name>UserInfo</name>
    <message>
        <source>Please input account.</source>
        <translation>请输入账号。</translation>
    </message>
    <message>
        <source>Password less than six characters.</source>
        <translation>密码不能少于六位。</translation>
    </message>
    <message>
        <source>Account:</source>
        <translation>账号：</translation>
    </message>
    <message>
        <source>Enter Mobile Phone Number/Email</source>
        <translation>请输入手机号/邮箱</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Remember Password</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>Logging in</source>
        <translation>正在登录</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>UserInfoWidget</name>
    <message>
        <source>User Information</source>
        <translation>用户信息</translation>
    </message>
    <message>
        <source>Please Login</source>
        <translation>请登录</translation>
    </message>
</context>
<context>
    <name>Velmor</name>
    <message>
        <source>Exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <source>The screen is not detected.</source>
        <translation>未检测到显示器。</translation>
    </message>
    <message>
        <source>The widget create failed!</source>
        <translation>窗口创建失败！</translation>
    </message>
    <message>
        <source>Exiting...</source>
        <translation>退出...</translation>
    </message>
    <message>
        <source>This operation will exit program.
Continue to quit the program please choice Yes?</source>
        <translation>此操作将退出程序。
确定退出请选择“是”。</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>VideoLimitWidget</name>
    <message>
        <source>Video Play Limit</source>
        <translation>视频播放限制</translation>
    </message>
</context>
<context>
    <name>VideoPwd</name>
    <message>
        <source>Password can not be null</source>
        <translation>密码不能为空</translation>
    </message>
    <message>
        <source>Video decryption</source>
        <translation>正在解密视频</translation>
    </message>
    <message>
        <source>Sumbit</source>
        <translation>提交</translation>
    </message>
</context>
<context>
    <name>VideoPwdWidget</name>
    <message>
        <source>Video Security</source>
        <translation>视频加密</translation>
    </message>
    <message>
        <source>Please enter the customized encryption key:</source>
        <translation>请输入自定义加密密钥：</translation>
    </message>
</context>
<context>
    <name>VideoTip</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>WaittingWidget</name>
    <message>
        <source>Loading.</source>
        <translation>加载中…</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The program has been running process.</source>
        <translation>程序已在运行。</translation>
    </message>
</context>
</TS>
