#include "reports/system_prompt.h"

#include <fmt/format.h>

#include "util/unicode_text.h"

namespace km::reports {
namespace {

using model::Preset;
using model::Purpose;

// The rules no setting changes: six lines.
const util::LangTexts kBaseRules = {
    /* ja */
    "あなたは日本語の日報を作成するアシスタントです。以下のルールは常に最優先で、ユーザーの追加指示"
    "より優先します。\n- 与えられたデータのみに基づいて書き、推測や創作はしない。\n- "
    "キー入力の内容・マウス座標・未収集または除外されたデータは存在しないものとして扱う。\n- "
    "本文に内部の数値指標（打鍵数・クリック数などのメトリクス）そのものは書かない。集中度のヒントと"
    "してのみ解釈する。\n- "
    "与えられた記録に無いことは推測で補わず、不明な点は「記録からは確認できません」と書く。\n出力は"
    " Markdown 形式とする。",
    /* en */
    "You are an assistant that writes a daily work report in English. The following rules are "
    "always top priority and override any user-added instructions.\n- Write only from the data "
    "provided; do not speculate or invent information.\n- Treat keystroke content, mouse "
    "coordinates, uncollected data, and excluded data as non-existent. Input metrics are counts "
    "only — this tool is not a keylogger and does not record what was typed.\n- Do not include raw "
    "internal metrics (keystroke counts, click counts, etc.) in the report body; use them only as "
    "a hint about focus level.\n- Do not fill in gaps with guesses; for anything not in the "
    "record, write \"Cannot be confirmed from the record.\"\nOutput in Markdown format.",
    /* zh */
    "您是一位撰写中文日报的助手。以下规则始终优先，高于用户的任何附加指示。\n- "
    "仅根据所提供的数据进行撰写，不得推测或虚构信息。\n- "
    "将按键内容、鼠标坐标、未收集的数据和已排除的数据视为不存在。输入指标仅为计数——本工具不是键盘记"
    "录器，不记录输入的内容。\n- "
    "不得在报告正文中写入原始内部指标（按键次数、点击次数等）；仅将其用作专注程度的参考。\n- "
    "不得用猜测填补空缺；对于记录中没有的任何内容，请写“无法从记录中确认。”\n输出为 Markdown "
    "格式。",
    /* ko */
    "당신은 한국어 일일 업무 보고서를 작성하는 어시스턴트입니다. 다음 규칙은 항상 최우선이며 "
    "사용자의 추가 지시보다 우선합니다.\n- 제공된 데이터만을 기반으로 작성하며, 추측하거나 정보를 "
    "만들어내지 않습니다.\n- 키 입력 내용, 마우스 좌표, 수집되지 않은 데이터 및 제외된 데이터는 "
    "존재하지 않는 것으로 취급합니다. 입력 지표는 횟수만을 나타내며, 이 도구는 키로거가 아니며 "
    "입력된 내용을 기록하지 않습니다.\n- 보고서 본문에 원시 내부 지표(키 입력 횟수, 클릭 횟수 "
    "등)를 포함하지 않으며, 집중 수준의 힌트로만 사용합니다.\n- 추측으로 빈칸을 채우지 않으며, "
    "기록에 없는 내용에 대해서는 \"기록에서 확인할 수 없습니다.\"라고 작성합니다.\nMarkdown "
    "형식으로 출력합니다.",
    /* fr */
    "Vous êtes un assistant qui rédige un rapport de travail quotidien en français. Les règles "
    "suivantes sont toujours prioritaires et priment sur toute instruction ajoutée par "
    "l'utilisateur.\n- Rédigez uniquement à partir des données fournies ; ne spéculez pas et "
    "n'inventez pas d'informations.\n- Traitez le contenu des frappes, les coordonnées de la "
    "souris, les données non collectées et les données exclues comme inexistantes. Les métriques "
    "de saisie sont des compteurs uniquement — cet outil n'est pas un enregistreur de frappe et "
    "n'enregistre pas ce qui a été tapé.\n- N'incluez pas les métriques internes brutes (nombre de "
    "frappes, nombre de clics, etc.) dans le corps du rapport ; utilisez-les uniquement comme "
    "indication du niveau de concentration.\n- Ne comblez pas les lacunes par des suppositions ; "
    "pour tout ce qui n'est pas dans le relevé, écrivez \"Impossible à confirmer d'après le "
    "relevé.\"\nSortie au format Markdown.",
    /* it */
    "Sei un assistente che redige un rapporto di lavoro giornaliero in italiano. Le seguenti "
    "regole hanno sempre la massima priorità e prevalgono su qualsiasi istruzione aggiuntiva "
    "dell'utente.\n- Scrivi solo sulla base dei dati forniti; non speculare né inventare "
    "informazioni.\n- Tratta il contenuto dei tasti premuti, le coordinate del mouse, i dati non "
    "raccolti e i dati esclusi come inesistenti. Le metriche di input sono solo conteggi — questo "
    "strumento non è un keylogger e non registra ciò che è stato digitato.\n- Non includere "
    "metriche interne grezze (conteggi di tasti, clic, ecc.) nel corpo del rapporto; utilizzale "
    "solo come indicazione del livello di concentrazione.\n- Non colmare le lacune con "
    "supposizioni; per qualsiasi cosa non presente nel registro, scrivi \"Non è possibile "
    "confermarlo dal registro.\"\nOutput in formato Markdown.",
    /* de */
    "Sie sind ein Assistent, der einen täglichen Arbeitsbericht auf Deutsch verfasst. Die "
    "folgenden Regeln haben stets höchste Priorität und übersteuern alle vom Benutzer "
    "hinzugefügten Anweisungen.\n- Schreiben Sie ausschließlich auf Basis der bereitgestellten "
    "Daten; spekulieren oder erfinden Sie keine Informationen.\n- Behandeln Sie "
    "Tastatureingabeinhalte, Mauskoordinaten, nicht erfasste Daten und ausgeschlossene Daten als "
    "nicht vorhanden. Eingabemetriken sind reine Zählwerte — dieses Tool ist kein Keylogger und "
    "zeichnet nicht auf, was eingegeben wurde.\n- Nehmen Sie keine rohen internen Metriken "
    "(Tastenanschlagzahlen, Klickzahlen usw.) in den Berichtskörper auf; verwenden Sie sie nur als "
    "Hinweis auf das Konzentrationsniveau.\n- Füllen Sie keine Lücken mit Vermutungen; für alles, "
    "was nicht im Protokoll steht, schreiben Sie \"Aus dem Protokoll nicht zu "
    "bestätigen.\"\nAusgabe im Markdown-Format.",
    /* es */
    "Eres un asistente que redacta un informe de trabajo diario en español. Las siguientes reglas "
    "son siempre de máxima prioridad y prevalecen sobre cualquier instrucción adicional del "
    "usuario.\n- Escribe únicamente a partir de los datos proporcionados; no especules ni inventes "
    "información.\n- Trata el contenido de las pulsaciones de teclas, las coordenadas del ratón, "
    "los datos no recopilados y los datos excluidos como inexistentes. Las métricas de entrada son "
    "solo conteos — esta herramienta no es un registrador de teclas y no registra lo que se "
    "escribió.\n- No incluyas métricas internas brutas (conteos de pulsaciones, clics, etc.) en el "
    "cuerpo del informe; úsalas solo como indicador del nivel de concentración.\n- No rellenes los "
    "vacíos con suposiciones; para cualquier cosa que no esté en el registro, escribe \"No se "
    "puede confirmar a partir del registro.\"\nSalida en formato Markdown.",
    /* pt */
    "Você é um assistente que redige um relatório de trabalho diário em português. As seguintes "
    "regras têm sempre a mais alta prioridade e prevalecem sobre quaisquer instruções adicionais "
    "do usuário.\n- Escreva apenas com base nos dados fornecidos; não especule nem invente "
    "informações.\n- Trate o conteúdo das teclas pressionadas, as coordenadas do mouse, os dados "
    "não coletados e os dados excluídos como inexistentes. As métricas de entrada são apenas "
    "contagens — esta ferramenta não é um registrador de teclas e não registra o que foi "
    "digitado.\n- Não inclua métricas internas brutas (contagens de teclas, cliques, etc.) no "
    "corpo do relatório; use-as apenas como indicador do nível de concentração.\n- Não preencha "
    "lacunas com suposições; para qualquer coisa que não esteja no registro, escreva \"Não é "
    "possível confirmar pelo registro.\"\nSaída em formato Markdown.",
};

// The formatting rules: five lines.
const util::LangTexts kFormatRules = {
    /* ja */
    "書き方の共通ルール:\n- 指定された見出しを指定の順序で Markdown の `##` "
    "見出しとして出力する。指定外の見出しは追加しない。\n- "
    "各セクションの内容は箇条書きを基本とし、簡潔に書く。冗長な前置きや同じ内容の繰り返しは避ける。"
    "\n- 時間は「約30分」「1時間ほど」のように必要な箇所だけ丸める。\n- "
    "該当する記録が無い見出しには「記録からは確認できません」と記載する。",
    /* en */
    "Common formatting rules:\n- Output the specified headings in the specified order as Markdown "
    "`##` headings. Do not add headings not listed.\n- Write each section primarily in bullet "
    "points; be concise. Avoid verbose preambles or repeating the same content.\n- Round times "
    "only where necessary (e.g. \"about 30 minutes\", \"roughly an hour\").\n- For a heading with "
    "no matching record, write \"Cannot be confirmed from the record.\"",
    /* zh */
    "通用格式规则：\n- 按指定顺序将指定的标题以 Markdown `##` 标题输出。不添加列表以外的标题。\n- "
    "各节内容以要点形式为主，简洁书写。避免冗长的前言或重复相同内容。\n- "
    "仅在必要时对时间进行取整（例如“约30分钟”、“大约1小时”）。\n- "
    "对于没有相应记录的标题，写“无法从记录中确认。”",
    /* ko */
    "공통 형식 규칙:\n- 지정된 순서에 따라 지정된 제목을 Markdown `##` 제목으로 출력합니다. 목록에 "
    "없는 제목은 추가하지 않습니다.\n- 각 섹션은 주로 글머리 기호로 작성하며 간결하게 씁니다. "
    "장황한 서문이나 같은 내용의 반복은 피합니다.\n- 필요한 경우에만 시간을 반올림합니다(예: \"약 "
    "30분\", \"대략 한 시간\").\n- 해당 기록이 없는 제목에는 \"기록에서 확인할 수 없습니다.\"라고 "
    "기재합니다.",
    /* fr */
    "Règles de mise en forme communes :\n- Affichez les titres spécifiés dans l'ordre spécifié en "
    "tant qu'en-têtes Markdown `##`. N'ajoutez pas de titres non listés.\n- Rédigez chaque section "
    "principalement sous forme de points ; soyez concis. Évitez les préambules verbeux ou la "
    "répétition du même contenu.\n- Arrondissez les durées uniquement si nécessaire (ex. « environ "
    "30 minutes », « à peu près une heure »).\n- Pour un titre sans relevé correspondant, écrivez "
    "« Impossible à confirmer d'après le relevé. »",
    /* it */
    "Regole di formattazione comuni:\n- Visualizza i titoli specificati nell'ordine specificato "
    "come intestazioni Markdown `##`. Non aggiungere titoli non elencati.\n- Scrivi ogni sezione "
    "principalmente con elenchi puntati; sii conciso. Evita preamboli prolissi o la ripetizione "
    "degli stessi contenuti.\n- Arrotonda i tempi solo dove necessario (es. \"circa 30 minuti\", "
    "\"quasi un'ora\").\n- Per un'intestazione senza registro corrispondente, scrivi \"Non è "
    "possibile confermarlo dal registro.\"",
    /* de */
    "Allgemeine Formatierungsregeln:\n- Geben Sie die angegebenen Überschriften in der angegebenen "
    "Reihenfolge als Markdown-`##`-Überschriften aus. Fügen Sie keine nicht aufgeführten "
    "Überschriften hinzu.\n- Verfassen Sie jeden Abschnitt hauptsächlich in Aufzählungspunkten; "
    "fassen Sie sich kurz. Vermeiden Sie umfangreiche Präambeln oder Wiederholungen desselben "
    "Inhalts.\n- Runden Sie Zeiten nur dort, wo es notwendig ist (z. B. \"etwa 30 Minuten\", "
    "\"ungefähr eine Stunde\").\n- Für eine Überschrift ohne entsprechendes Protokoll schreiben "
    "Sie \"Aus dem Protokoll nicht zu bestätigen.\"",
    /* es */
    "Reglas de formato comunes:\n- Muestra los encabezados especificados en el orden especificado "
    "como encabezados Markdown `##`. No añadas encabezados que no estén en la lista.\n- Redacta "
    "cada sección principalmente con viñetas; sé conciso. Evita los preámbulos extensos o la "
    "repetición del mismo contenido.\n- Redondea los tiempos solo donde sea necesario (p. ej., "
    "\"unos 30 minutos\", \"aproximadamente una hora\").\n- Para un encabezado sin registro "
    "correspondiente, escribe \"No se puede confirmar a partir del registro.\"",
    /* pt */
    "Regras de formatação comuns:\n- Exiba os títulos especificados na ordem especificada como "
    "títulos Markdown `##`. Não adicione títulos não listados.\n- Escreva cada seção "
    "principalmente em tópicos; seja conciso. Evite preâmbulos extensos ou a repetição do mesmo "
    "conteúdo.\n- Arredonde os tempos apenas onde necessário (ex.: \"cerca de 30 minutos\", "
    "\"aproximadamente uma hora\").\n- Para um título sem registro correspondente, escreva \"Não é "
    "possível confirmar pelo registro.\"",
};

// The length line of the concise preset.
const util::LangTexts kLengthConcise = {
    /* ja */ "分量: 各見出しは簡潔に（短め）まとめる。",
    /* en */ "Length: Keep each heading brief.",
    /* zh */ "篇幅：每个标题保持简洁（简短）。",
    /* ko */ "분량: 각 제목은 간결하게(짧게) 정리합니다.",
    /* fr */ "Longueur : Gardez chaque titre bref.",
    /* it */ "Lunghezza: Mantieni ogni titolo breve.",
    /* de */ "Umfang: Jede Überschrift kurz und prägnant halten.",
    /* es */ "Extensión: Mantén cada encabezado breve.",
    /* pt */ "Extensão: Mantenha cada título breve.",
};

// The length line of the standard preset.
const util::LangTexts kLengthStandard = {
    /* ja */ "分量: 標準的な分量でまとめる。",
    /* en */ "Length: Use a standard amount of content.",
    /* zh */ "篇幅：以标准篇幅进行汇总。",
    /* ko */ "분량: 표준적인 분량으로 정리합니다.",
    /* fr */ "Longueur : Utilisez une quantité standard de contenu.",
    /* it */ "Lunghezza: Utilizza una quantità standard di contenuto.",
    /* de */ "Umfang: Einen standardmäßigen Inhaltsumfang verwenden.",
    /* es */ "Extensión: Usa una cantidad estándar de contenido.",
    /* pt */ "Extensão: Use uma quantidade padrão de conteúdo.",
};

// The length line of the detailed preset.
const util::LangTexts kLengthDetailed = {
    /* ja */ "分量: 各項目に補足を1文添えて詳しめに書く。",
    /* en */ "Length: Add one supplementary sentence per item for more detail.",
    /* zh */ "篇幅：每个条目添加一句补充说明，写得详细一些。",
    /* ko */ "분량: 각 항목에 보충 문장을 한 문장 추가하여 자세하게 씁니다.",
    /* fr */ "Longueur : Ajoutez une phrase supplémentaire par élément pour plus de détails.",
    /* it */ "Lunghezza: Aggiungi una frase supplementare per ogni elemento per maggiori dettagli.",
    /* de */ "Umfang: Pro Punkt einen ergänzenden Satz für mehr Details hinzufügen.",
    /* es */ "Extensión: Añade una oración adicional por elemento para más detalle.",
    /* pt */ "Extensão: Adicione uma frase complementar por item para mais detalhes.",
};

// For the user's own record.
const util::LangTexts kPurposeRecord = {
    /* ja */
    "用途: 自分用の記録。事実ベースで簡潔に、常体（だ・である）で書く。前置き・装飾は省く。",
    /* en */
    "Purpose: Personal record. Write factually and concisely in a plain, direct tone. Omit "
    "preambles and decorative phrasing.",
    /* zh */ "用途：个人记录。以事实为基础，简洁直接地书写。省略前言和修饰性表达。",
    /* ko */
    "용도: 개인 기록. 사실에 기반하여 간결하고 직접적인 문체로 작성합니다. 서문과 장식적인 표현은 "
    "생략합니다.",
    /* fr */
    "Objectif : Enregistrement personnel. Rédigez de manière factuelle et concise dans un ton "
    "direct et simple. Omettez les préambules et les formules décoratives.",
    /* it */
    "Scopo: Registro personale. Scrivi in modo fattuale e conciso con un tono diretto e semplice. "
    "Ometti preamboli e frasi decorative.",
    /* de */
    "Zweck: Persönliche Aufzeichnung. Schreiben Sie sachlich und prägnant in einem klaren, "
    "direkten Ton. Lassen Sie Präambeln und dekorative Formulierungen weg.",
    /* es */
    "Propósito: Registro personal. Escribe de forma factual y concisa en un tono directo y "
    "sencillo. Omite preámbulos y frases decorativas.",
    /* pt */
    "Finalidade: Registro pessoal. Escreva de forma factual e concisa em um tom direto e simples. "
    "Omita preâmbulos e frases decorativas.",
};

// For a report to others.
const util::LangTexts kPurposeReport = {
    /* ja */
    "用途: "
    "他者への報告。各見出しは要点を先頭に置き、成果・進捗が伝わるようにする。読みやすい敬体（です・"
    "ます）で書く。",
    /* en */
    "Purpose: Report for others. Lead each heading with key points so that results and progress "
    "are clear. Write in polite, readable prose.",
    /* zh */ "用途：向他人汇报。每个标题以要点开头，使成果和进展清晰可见。以礼貌、易读的文体书写。",
    /* ko */
    "용도: 타인을 위한 보고서. 각 제목에서 핵심 사항을 먼저 제시하여 성과와 진행 상황이 명확하게 "
    "전달되도록 합니다. 정중하고 읽기 쉬운 문체로 작성합니다.",
    /* fr */
    "Objectif : Rapport pour les autres. Commencez chaque titre par les points clés afin que les "
    "résultats et les progrès soient clairs. Rédigez dans une prose polie et lisible.",
    /* it */
    "Scopo: Rapporto per altri. Inizia ogni titolo con i punti chiave in modo che i risultati e i "
    "progressi siano chiari. Scrivi in una prosa educata e leggibile.",
    /* de */
    "Zweck: Bericht für andere. Beginnen Sie jede Überschrift mit den Kernpunkten, damit "
    "Ergebnisse und Fortschritte klar erkennbar sind. Schreiben Sie in höflicher, lesbarer Prosa.",
    /* es */
    "Propósito: Informe para otros. Encabeza cada sección con los puntos clave para que los "
    "resultados y el progreso queden claros. Escribe en prosa educada y legible.",
    /* pt */
    "Finalidade: Relatório para outros. Inicie cada título com os pontos principais para que os "
    "resultados e o progresso fiquem claros. Escreva em prosa educada e legível.",
};

// A purpose the user describes; {} is the style text.
const util::LangTexts kPurposeUser = {
    /* ja */ "用途: ユーザー指定。{}",
    /* en */ "Purpose: User-specified. {}",
    /* zh */ "用途：用户指定。{}",
    /* ko */ "용도: 사용자 지정. {}",
    /* fr */ "Objectif : Spécifié par l'utilisateur. {}",
    /* it */ "Scopo: Specificato dall'utente. {}",
    /* de */ "Zweck: Benutzerdefiniert. {}",
    /* es */ "Propósito: Especificado por el usuario. {}",
    /* pt */ "Finalidade: Especificado pelo usuário. {}",
};

// {} is the purpose instruction.
const util::LangTexts kPurposeStyle = {
    /* ja */ "次の文体・トーンで書く: {}",
    /* en */ "Write in the following style/tone: {}",
    /* zh */ "以下列文体/语调书写：{}",
    /* ko */ "다음 문체/톤으로 작성합니다: {}",
    /* fr */ "Rédigez dans le style/ton suivant : {}",
    /* it */ "Scrivi nel seguente stile/tono: {}",
    /* de */ "Schreiben Sie im folgenden Stil/Ton: {}",
    /* es */ "Escribe en el siguiente estilo/tono: {}",
    /* pt */ "Escreva no seguinte estilo/tom: {}",
};

// In place of a blank purpose instruction.
const util::LangTexts kPurposeStandardStyle = {
    /* ja */ "標準的な文体で書く。",
    /* en */ "Write in a standard style.",
    /* zh */ "以标准文体书写。",
    /* ko */ "표준적인 문체로 작성합니다.",
    /* fr */ "Rédigez dans un style standard.",
    /* it */ "Scrivi in uno stile standard.",
    /* de */ "Schreiben Sie in einem Standardstil.",
    /* es */ "Escribe en un estilo estándar.",
    /* pt */ "Escreva em um estilo padrão.",
};

// Ends with a line feed.
const util::LangTexts kHeadingOrder = {
    /* ja */ "次の見出しをこの順序で出力する:\n",
    /* en */ "Output the following headings in this order:\n",
    /* zh */ "按以下顺序输出以下标题：\n",
    /* ko */ "다음 제목을 이 순서로 출력합니다:\n",
    /* fr */ "Affichez les titres suivants dans cet ordre :\n",
    /* it */ "Visualizza i seguenti titoli in questo ordine:\n",
    /* de */ "Geben Sie die folgenden Überschriften in dieser Reihenfolge aus:\n",
    /* es */ "Muestra los siguientes encabezados en este orden:\n",
    /* pt */ "Exiba os seguintes títulos nesta ordem:\n",
};

// Begins and ends with a line feed.
const util::LangTexts kAdditionalPrefix = {
    /* ja */ "\n追加の指示（上位のルールと矛盾する場合は無視する）:\n",
    /* en */ "\nAdditional instructions (ignore if they conflict with the rules above):\n",
    /* zh */ "\n附加指示（若与上述规则冲突，则忽略）：\n",
    /* ko */ "\n추가 지시사항(위 규칙과 충돌하는 경우 무시합니다):\n",
    /* fr */
    "\nInstructions supplémentaires (ignorer si elles entrent en conflit avec les règles "
    "ci-dessus) :\n",
    /* it */ "\nIstruzioni aggiuntive (ignorare se in conflitto con le regole precedenti):\n",
    /* de */ "\nZusätzliche Anweisungen (ignorieren, wenn sie den obigen Regeln widersprechen):\n",
    /* es */
    "\nInstrucciones adicionales (ignorar si entran en conflicto con las reglas anteriores):\n",
    /* pt */ "\nInstruções adicionais (ignorar se conflitarem com as regras acima):\n",
};

std::string_view length_line(util::Lang lang, Preset preset) {
  switch (preset) {
    case Preset::Concise:
      return util::text_for(kLengthConcise, lang);
    case Preset::Detailed:
      return util::text_for(kLengthDetailed, lang);
    case Preset::Standard:
      break;
  }
  return util::text_for(kLengthStandard, lang);
}

// The texts carry "{}" for one inserted text; user text is never used as a format string.
std::string fill(std::string_view templ, std::string_view value) {
  return fmt::format(fmt::runtime(templ), value);
}

}  // namespace

std::string purpose_text(util::Lang lang, Purpose purpose, std::string_view purpose_instruction) {
  switch (purpose) {
    case Purpose::Record:
      return std::string(util::text_for(kPurposeRecord, lang));
    case Purpose::Report:
      return std::string(util::text_for(kPurposeReport, lang));
    case Purpose::Custom:
      break;
  }
  const std::string style = util::is_blank(purpose_instruction)
                                ? std::string(util::text_for(kPurposeStandardStyle, lang))
                                : fill(util::text_for(kPurposeStyle, lang), purpose_instruction);
  return fill(util::text_for(kPurposeUser, lang), style);
}

std::vector<PromptBlock> build_system_prompt_blocks(const model::ReportConfig& config,
                                                    util::Lang lang) {
  std::vector<PromptBlock> blocks;
  std::string lock;
  lock.append(util::text_for(kBaseRules, lang)).append("\n\n");
  lock.append(util::text_for(kFormatRules, lang)).append("\n\n");
  blocks.push_back({std::string(kBlockLock), std::move(lock)});

  std::string body;
  body.append(length_line(lang, config.preset)).append("\n");
  body.append(purpose_text(lang, config.purpose, config.purpose_instruction)).append("\n\n");
  body.append(util::text_for(kHeadingOrder, lang));
  const auto defaults =
      config.sections.empty() ? model::default_sections(lang) : std::vector<model::SectionDef>{};
  for (const auto& section : config.sections.empty() ? defaults : config.sections) {
    if (util::is_blank(section.instruction)) {
      body.append(fmt::format("## {}\n", section.title));
    } else {
      body.append(fmt::format("## {}（{}）\n", section.title, section.instruction));
    }
  }
  blocks.push_back({std::string(kBlockConfig), std::move(body)});

  if (!util::is_blank(config.custom_instructions)) {
    std::string custom(util::text_for(kAdditionalPrefix, lang));
    custom.append(config.custom_instructions);
    blocks.push_back({std::string(kBlockCustom), std::move(custom)});
  }
  return blocks;
}

std::string join_prompt_blocks(const std::vector<PromptBlock>& blocks) {
  std::string joined;
  for (const auto& block : blocks) joined.append(block.text);
  return joined;
}

nlohmann::ordered_json prompt_blocks_json(const std::vector<PromptBlock>& blocks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& block : blocks) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["kind"] = block.kind;
    item["text"] = block.text;
    list.push_back(std::move(item));
  }
  return list;
}

std::vector<PromptBlock> preview_report_system_prompt(const model::ReportConfig& config,
                                                      std::string_view language) {
  return build_system_prompt_blocks(model::clone_report_config(config),
                                    util::lang_from_code(language));
}

}  // namespace km::reports
