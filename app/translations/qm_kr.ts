<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>AboutWidget</name>
    <message>
        <source>About</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>Build:</source>
        <translation>빌드:</translation>
    </message>
</context>
<context>
    <name>FILEBAR</name>
    <message>
        <source>Select record directory</source>
        <translation>녹화 폴더를 선택하십시오</translation>
    </message>
    <message>
        <source>View</source>
        <translation>찾기</translation>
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
        <translation> 1월</translation>
    </message>
    <message>
        <source> 2-Feb.</source>
        <translation> 2월</translation>
    </message>
    <message>
        <source> 3-Mar.</source>
        <translation> 3월</translation>
    </message>
    <message>
        <source> 4-Apr.</source>
        <translation> 4월</translation>
    </message>
    <message>
        <source> 5-May</source>
        <translation> 5월</translation>
    </message>
    <message>
        <source> 6-Jun.</source>
        <translation> 6월</translation>
    </message>
    <message>
        <source> 7-Jul.</source>
        <translation> 7월</translation>
    </message>
    <message>
        <source> 8-Aug.</source>
        <translation> 8월</translation>
    </message>
    <message>
        <source> 9-Sept.</source>
        <translation> 9월</translation>
    </message>
    <message>
        <source>10-Oct.</source>
        <translation>10월</translation>
    </message>
    <message>
        <source>11-Nov.</source>
        <translation>11월</translation>
    </message>
    <message>
        <source>12-Dec.</source>
        <translation>12월</translation>
    </message>
</context>
<context>
    <name>IPCInfo</name>
    <message>
        <source>Camera model:</source>
        <translation>카메라 모델:</translation>
    </message>
    <message>
        <source>MAC:</source>
        <translation>MAC:</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>펌웨어 버전:</translation>
    </message>
    <message>
        <source>Wifi:</source>
        <translation>Wi-Fi:</translation>
    </message>
    <message>
        <source>Micro SD Card:</source>
        <translation>Micro SD 카드:</translation>
    </message>
    <message>
        <source>Alarm Switch:</source>
        <translation>알람:</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>켜기</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>끄기</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>IPCInfoWidget</name>
    <message>
        <source>Camera Information</source>
        <translation>카메라 정보</translation>
    </message>
    <message>
        <source>NULL</source>
        <translation>없음</translation>
    </message>
</context>
<context>
    <name>ListBarView</name>
    <message>
        <source>OffLine</source>
        <translation>오프라인</translation>
    </message>
    <message>
        <source>Share by:</source>
        <translation>공유한 사람:</translation>
    </message>
    <message>
        <source>Obtaining...</source>
        <translation>정보를 받는 중...</translation>
    </message>
    <message>
        <source>Capacity:</source>
        <translation>용량:</translation>
    </message>
    <message>
        <source>NULL</source>
        <translation>없음</translation>
    </message>
    <message>
        <source>No memory card detected</source>
        <translation>메모리 카드가 없습니다</translation>
    </message>
</context>
<context>
    <name>ListData</name>
    <message>
        <source>My Camera</source>
        <translation>내 카메라</translation>
    </message>
</context>
<context>
    <name>ListItem</name>
    <message>
        <source>Wifi:</source>
        <translation>Wi-Fi:</translation>
    </message>
    <message>
        <source>Camera Information</source>
        <translation>카메라 정보</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Welcome</source>
        <translation>환영합니다</translation>
    </message>
</context>
<context>
    <name>MP4ConvertWidget</name>
    <message>
        <source>H264 Convert</source>
        <translation>H264 변환</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>변환</translation>
    </message>
    <message>
        <source>Begin Time</source>
        <translation>시작 시간</translation>
    </message>
    <message>
        <source>End Time</source>
        <translation>종료 시간</translation>
    </message>
    <message>
        <source>Times</source>
        <translation>진행</translation>
    </message>
    <message>
        <source>Output location:</source>
        <translation>저장 위치:</translation>
    </message>
    <message>
        <source>MP4 File:</source>
        <translation>MP4 파일:</translation>
    </message>
    <message>
        <source>The end time must be after the begin time.</source>
        <translation>종료 시간은 시작 시간보다 늦어야 합니다.</translation>
    </message>
    <message>
        <source>Stop Convert</source>
        <translation>변환 중지</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>경고</translation>
    </message>
    <message>
        <source>Record failed!</source>
        <translation>녹화하지 못했습니다!</translation>
    </message>
</context>
<context>
    <name>MainView</name>
    <message>
        <source>Please choose the folder where data is saved:</source>
        <translation>데이터가 저장된 폴더를 선택하십시오:</translation>
    </message>
    <message>
        <source>Search failed.</source>
        <translation>검색하지 못했습니다.</translation>
    </message>
    <message>
        <source>get credential failed.</source>
        <translation>인증 정보를 받지 못했습니다.</translation>
    </message>
    <message>
        <source>file not exist.</source>
        <translation>파일이 없습니다.</translation>
    </message>
    <message>
        <source>parse failed.</source>
        <translation>데이터를 해석하지 못했습니다.</translation>
    </message>
    <message>
        <source>index file parse failed.</source>
        <translation>색인 파일을 해석하지 못했습니다.</translation>
    </message>
    <message>
        <source>The current version has been stop using, please download the latest version.</source>
        <translation>현재 버전은 더 이상 사용할 수 없습니다. 최신 버전을 다운로드하십시오.</translation>
    </message>
    <message>
        <source>There is a new version, please download the update.</source>
        <translation>새 버전이 나왔습니다. 업데이트를 다운로드하십시오.</translation>
    </message>
    <message>
        <source>You are not authorised.</source>
        <translation>권한이 없습니다.</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>About</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>Loading.</source>
        <translation>불러오는 중…</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>경고</translation>
    </message>
    <message>
        <source>No device yet,please bind the device on app.</source>
        <translation>등록된 장치가 없습니다. 앱에서 장치를 등록하십시오.</translation>
    </message>
    <message>
        <source>The application has no folder access,Please setting the capture path.</source>
        <translation>폴더에 접근할 수 없습니다. 캡처 경로를 설정하십시오.</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>재생</translation>
    </message>
    <message>
        <source>Camera Information</source>
        <translation>카메라 정보</translation>
    </message>
    <message>
        <source>Capture file location:</source>
        <translation>캡처 파일 위치:</translation>
    </message>
    <message>
        <source>Capture failed!</source>
        <translation>캡처하지 못했습니다!</translation>
    </message>
    <message>
        <source>Search failed, Please try again latter.</source>
        <translation>검색하지 못했습니다. 잠시 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Order search failed.</source>
        <translation>클라우드 저장 서비스 정보를 조회하지 못했습니다.</translation>
    </message>
    <message>
        <source>Directory create failed.</source>
        <translation>폴더를 만들지 못했습니다.</translation>
    </message>
    <message>
        <source>The disk remaining empty less than 1G bytes, please clean up the disk.</source>
        <translation>디스크 남은 공간이 1GB 미만입니다. 디스크를 정리하십시오.</translation>
    </message>
    <message>
        <source>Directory invalid.</source>
        <translation>올바르지 않은 폴더입니다.</translation>
    </message>
    <message>
        <source>We have no read and write access!</source>
        <translation>읽기/쓰기 권한이 없습니다!</translation>
    </message>
    <message>
        <source>File read error!</source>
        <translation>파일을 읽지 못했습니다!</translation>
    </message>
    <message>
        <source>File play over!</source>
        <translation>파일 재생이 끝났습니다!</translation>
    </message>
    <message>
        <source>RealPlay failed, Please try again latter.</source>
        <translation>실시간 영상을 재생하지 못했습니다. 잠시 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Video disconnect</source>
        <translation>영상 연결이 끊어졌습니다</translation>
    </message>
    <message>
        <source>Playback over!</source>
        <translation>재생이 끝났습니다!</translation>
    </message>
    <message>
        <source>You have long time without operation, 
you can click play button to start play.</source>
        <translation>오랫동안 조작하지 않아 재생을 멈췄습니다.
재생 버튼을 누르면 다시 재생합니다.</translation>
    </message>
    <message>
        <source>One-day play has reached the limit.</source>
        <translation>오늘 재생할 수 있는 시간을 모두 사용했습니다.</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>로그아웃</translation>
    </message>
    <message>
        <source>不支持DirectDraw显示</source>
        <translation>DirectDraw 표시를 지원하지 않습니다</translation>
    </message>
    <message>
        <source>Login here</source>
        <translation>로그인</translation>
    </message>
    <message>
        <source>The camera is connected to a different sever, please re-login to jump to the same server.</source>
        <translation>카메라가 다른 서버에 연결되어 있습니다. 같은 서버로 옮기려면 다시 로그인하십시오.</translation>
    </message>
    <message>
        <source>Login failed! Please re-login.</source>
        <translation>로그인하지 못했습니다! 다시 로그인하십시오.</translation>
    </message>
    <message>
        <source>Connecting to server, Please try again latter.</source>
        <translation>서버에 연결하는 중입니다. 잠시 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Camera Offline, Please check network connect.</source>
        <translation>카메라가 오프라인입니다. 네트워크 연결을 확인하십시오.</translation>
    </message>
    <message>
        <source>Please select a device in list.</source>
        <translation>목록에서 장치를 선택하십시오.</translation>
    </message>
    <message>
        <source>Wait for camera information, Please try again latter.</source>
        <translation>카메라 정보를 받는 중입니다. 잠시 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>No record file.</source>
        <translation>녹화 파일이 없습니다.</translation>
    </message>
    <message>
        <source>No video files in the directory.</source>
        <translation>폴더에 영상 파일이 없습니다.</translation>
    </message>
    <message>
        <source>Playback failed, Please try again.</source>
        <translation>재생하지 못했습니다. 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Please enter the Original binding account:</source>
        <translation>카메라를 처음 등록한 계정을 입력하십시오:</translation>
    </message>
    <message>
        <source>Please enter the customized encryption key:</source>
        <translation>사용자 지정 암호화 키를 입력하십시오:</translation>
    </message>
    <message>
        <source>Wrong encryption key, Decrytion failed!</source>
        <translation>암호화 키가 틀려 복호화하지 못했습니다!</translation>
    </message>
    <message>
        <source>Wrong account, Decrytion failed!</source>
        <translation>계정이 틀려 복호화하지 못했습니다!</translation>
    </message>
    <message>
        <source>Setting failed!</source>
        <translation>설정하지 못했습니다!</translation>
    </message>
    <message>
        <source>The application has no folder access,Please setting the record path.</source>
        <translation>폴더에 접근할 수 없습니다. 녹화 경로를 설정하십시오.</translation>
    </message>
    <message>
        <source>The record path is too long,Please setting the record path.</source>
        <translation>녹화 경로가 너무 깁니다. 녹화 경로를 다시 설정하십시오.</translation>
    </message>
    <message>
        <source>Please open a play!</source>
        <translation>먼저 영상을 재생하십시오!</translation>
    </message>
    <message>
        <source>Record failed!</source>
        <translation>녹화하지 못했습니다!</translation>
    </message>
    <message>
        <source>Recording time is too short.</source>
        <translation>녹화 시간이 너무 짧습니다.</translation>
    </message>
    <message>
        <source>Record file location:</source>
        <translation>녹화 파일 위치:</translation>
    </message>
    <message>
        <source>Please log in first.</source>
        <translation>먼저 로그인하십시오.</translation>
    </message>
    <message>
        <source>Mic open failed, Please check you compture and restart client.</source>
        <translation>마이크를 열지 못했습니다. 컴퓨터를 확인한 뒤 프로그램을 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>There is no video file at this moment!</source>
        <translation>이 시각에는 영상 파일이 없습니다!</translation>
    </message>
    <message>
        <source>Connect server......</source>
        <translation>서버에 연결하는 중......</translation>
    </message>
    <message>
        <source>Connecting to server, Please login latter.</source>
        <translation>서버에 연결하는 중입니다. 잠시 후 로그인하십시오.</translation>
    </message>
    <message>
        <source>Please choose an MP4 file:</source>
        <translation>MP4 파일을 선택하십시오:</translation>
    </message>
    <message>
        <source>MP4 files (*.mp4)</source>
        <translation>MP4 파일 (*.mp4)</translation>
    </message>
</context>
<context>
    <name>PLAYCTRL</name>
    <message>
        <source>Realplay</source>
        <translation>실시간</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>녹화 재생</translation>
    </message>
    <message>
        <source>LocalFile</source>
        <translation>로컬 파일</translation>
    </message>
    <message>
        <source>Disk</source>
        <translation>SD 카드</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>클라우드</translation>
    </message>
</context>
<context>
    <name>ProjectDef</name>
    <message>
        <source>Connect failure!</source>
        <translation>연결하지 못했습니다!</translation>
    </message>
    <message>
        <source>The account has been registered.</source>
        <translation>이미 가입된 계정입니다.</translation>
    </message>
    <message>
        <source>The account does not exist.</source>
        <translation>존재하지 않는 계정입니다.</translation>
    </message>
    <message>
        <source>Incorrect password.</source>
        <translation>비밀번호가 올바르지 않습니다.</translation>
    </message>
    <message>
        <source>Failed to get camera list!</source>
        <translation>카메라 목록을 받지 못했습니다!</translation>
    </message>
    <message>
        <source>No more demo account is available.</source>
        <translation>사용할 수 있는 체험 계정이 더 없습니다.</translation>
    </message>
    <message>
        <source>Login failed,Please check the network settings and try again!</source>
        <translation>로그인하지 못했습니다. 네트워크 설정을 확인한 뒤 다시 시도하십시오!</translation>
    </message>
    <message>
        <source>Failed to add!</source>
        <translation>추가하지 못했습니다!</translation>
    </message>
    <message>
        <source>Failed to delete the camera!</source>
        <translation>카메라를 삭제하지 못했습니다!</translation>
    </message>
    <message>
        <source>Can not share to yourself.</source>
        <translation>자신에게는 공유할 수 없습니다.</translation>
    </message>
    <message>
        <source>You can&apos;t share to more account.</source>
        <translation>더 이상 다른 계정에 공유할 수 없습니다.</translation>
    </message>
    <message>
        <source>Obtain failed!</source>
        <translation>정보를 받지 못했습니다!</translation>
    </message>
    <message>
        <source>Incorrect code.</source>
        <translation>인증 코드가 올바르지 않습니다.</translation>
    </message>
    <message>
        <source>The account is already signed in on another phone or pad.</source>
        <translation>이 계정은 이미 다른 휴대폰이나 태블릿에서 로그인되어 있습니다.</translation>
    </message>
    <message>
        <source>Failed to initialize!</source>
        <translation>초기화하지 못했습니다!</translation>
    </message>
    <message>
        <source>Server is offline, reconnecting...</source>
        <translation>서버 연결이 끊어져 다시 연결하는 중입니다...</translation>
    </message>
    <message>
        <source>Camera Offline!</source>
        <translation>카메라가 오프라인입니다!</translation>
    </message>
    <message>
        <source>Connect failed!</source>
        <translation>연결하지 못했습니다!</translation>
    </message>
    <message>
        <source>This firmware does not support the function,please upgrade to the latest firmware.</source>
        <translation>현재 펌웨어는 이 기능을 지원하지 않습니다. 최신 펌웨어로 업그레이드하십시오.</translation>
    </message>
    <message>
        <source>Improper parameter.</source>
        <translation>잘못된 매개변수입니다.</translation>
    </message>
    <message>
        <source>Connect timeout!</source>
        <translation>연결 시간이 초과되었습니다!</translation>
    </message>
    <message>
        <source>Error Code:</source>
        <translation>오류 코드:</translation>
    </message>
</context>
<context>
    <name>PtzModule</name>
    <message>
        <source>PTZ Control</source>
        <translation>PTZ 제어</translation>
    </message>
</context>
<context>
    <name>QGnomeTheme</name>
    <message>
        <source>&amp;OK</source>
        <translation>확인(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>취소(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>닫기(&amp;C)</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>예(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>아니요(&amp;N)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
</context>
<context>
    <name>ReLogin</name>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>ReLoginWidget</name>
    <message>
        <source>Switch server</source>
        <translation>서버 전환</translation>
    </message>
</context>
<context>
    <name>SelectDateWidget</name>
    <message>
        <source>Select date</source>
        <translation>날짜 선택</translation>
    </message>
</context>
<context>
    <name>Setting</name>
    <message>
        <source>Capture:</source>
        <translation>캡처:</translation>
    </message>
    <message>
        <source>View</source>
        <translation>찾아보기</translation>
    </message>
    <message>
        <source>Record:</source>
        <translation>녹화:</translation>
    </message>
    <message>
        <source>Forget Encryption Key</source>
        <translation>저장된 암호화 키 지우기</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>저장</translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>Warning</source>
        <translation>경고</translation>
    </message>
    <message>
        <source>Directory invalid.</source>
        <translation>올바르지 않은 폴더입니다.</translation>
    </message>
    <message>
        <source>A filename cannot contain any of the following characters:
</source>
        <translation>파일 이름에는 다음 문자를 쓸 수 없습니다:
</translation>
    </message>
    <message>
        <source>Capture path does not have write permission.</source>
        <translation>캡처 경로에 쓰기 권한이 없습니다.</translation>
    </message>
    <message>
        <source>Record path does not have write permission.</source>
        <translation>녹화 경로에 쓰기 권한이 없습니다.</translation>
    </message>
    <message>
        <source>We have no read and write access!</source>
        <translation>읽기/쓰기 권한이 없습니다!</translation>
    </message>
</context>
<context>
    <name>TITLEBAR</name>
    <message>
        <source>Login here</source>
        <translation>로그인</translation>
    </message>
</context>
<context>
    <name>TimeLineDate</name>
    <message>
        <source>(minute)</source>
        <translation>(분)</translation>
    </message>
    <message>
        <source>(hour)</source>
        <translation>(시)</translation>
    </message>
    <message>
        <source>Select
Date</source>
        <translation>날짜
선택</translation>
    </message>
</context>
<context>
    <name>UserInfo</name>
    <message>
        <source>Please input account.</source>
        <translation>계정을 입력하십시오.</translation>
    </message>
    <message>
        <source>Password less than six characters.</source>
        <translation>비밀번호는 6자 이상이어야 합니다.</translation>
    </message>
    <message>
        <source>Account:</source>
        <translation>계정:</translation>
    </message>
    <message>
        <source>Enter Mobile Phone Number/Email</source>
        <translation>휴대폰 번호 또는 이메일</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>비밀번호:</translation>
    </message>
    <message>
        <source>Remember Password</source>
        <translation>비밀번호 저장</translation>
    </message>
    <message>
        <source>Logging in</source>
        <translation>로그인 중</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>로그아웃</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>로그인</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
</context>
<context>
    <name>UserInfoWidget</name>
    <message>
        <source>User Information</source>
        <translation>사용자 정보</translation>
    </message>
    <message>
        <source>Please Login</source>
        <translation>로그인</translation>
    </message>
</context>
<context>
    <name>Velmor</name>
    <message>
        <source>Exception</source>
        <translation>오류</translation>
    </message>
    <message>
        <source>The screen is not detected.</source>
        <translation>화면을 찾을 수 없습니다.</translation>
    </message>
    <message>
        <source>The widget create failed!</source>
        <translation>창을 만들지 못했습니다!</translation>
    </message>
    <message>
        <source>Exiting...</source>
        <translation>종료 중...</translation>
    </message>
    <message>
        <source>This operation will exit program.
Continue to quit the program please choice Yes?</source>
        <translation>프로그램을 종료합니다.
종료하려면 &quot;예&quot;를 누르십시오.</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>예</translation>
    </message>
    <message>
        <source>No</source>
        <translation>아니요</translation>
    </message>
</context>
<context>
    <name>VideoLimitWidget</name>
    <message>
        <source>Video Play Limit</source>
        <translation>영상 재생 제한</translation>
    </message>
</context>
<context>
    <name>VideoPwd</name>
    <message>
        <source>Password can not be null</source>
        <translation>비밀번호를 입력하십시오</translation>
    </message>
    <message>
        <source>Video decryption</source>
        <translation>영상 복호화 중</translation>
    </message>
    <message>
        <source>Sumbit</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>VideoPwdWidget</name>
    <message>
        <source>Video Security</source>
        <translation>영상 보안</translation>
    </message>
    <message>
        <source>Please enter the customized encryption key:</source>
        <translation>사용자 지정 암호화 키를 입력하십시오:</translation>
    </message>
</context>
<context>
    <name>VideoTip</name>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>WaittingWidget</name>
    <message>
        <source>Loading.</source>
        <translation>불러오는 중…</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Warning</source>
        <translation>경고</translation>
    </message>
    <message>
        <source>The program has been running process.</source>
        <translation>프로그램이 이미 실행 중입니다.</translation>
    </message>
</context>
</TS>
